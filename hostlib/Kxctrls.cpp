/*
 * Pairs combo items with stored codes by position, and turns a line edit into a checked text or
 * number field. In the edit, the shown text and the text the program reads can differ:
 * ShowFormatted adds thousands separators when the focus leaves and removes them when it arrives,
 * while PlainText strips them for GetText, Value and Validate. The Qt validator only limits what
 * can be typed; Validate judges the finished content when a caller asks.
 */
#include "hostlib/Kxctrls.h"

#include <QEvent>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <cmath>

namespace kxlib {

// ---- TkxComboBoxValue -----------------------------------------------------------------------

TkxComboBoxValue::TkxComboBoxValue(kxrt::TComponent *owner)
    : kxrt::TCustomComboBox(owner)
    , FValues(std::make_unique<kxrt::TStringList>())
{}

TkxComboBoxValue::~TkxComboBoxValue() = default;

void TkxComboBoxValue::AddItemValue(const QString &text, const QString &value)
{
    Items()->Add(text);
    FValues->Add(value);
}

void TkxComboBoxValue::Clear()
{
    kxrt::TCustomComboBox::Clear();
    FValues->Clear();
}

QString TkxComboBoxValue::GetValue() const
{
    const int i = ItemIndex();
    // Callers may fill the two lists separately, so the index is checked against the values as
    // well.
    return i >= 0 && i < FValues->Count() ? FValues->Strings(i) : QString();
}

void TkxComboBoxValue::SetValue(const QString &value)
{
    // Only positions that are items as well can be chosen.
    const int n = std::min(FValues->Count(), Items()->Count());
    int found = -1;
    for (int i = 0; i < n && found < 0; ++i)
        if (FValues->Strings(i) == value)
            found = i;
    // Still -1 when nothing matched, which clears the selection.
    SetItemIndex(found);
}

// ---- TKxEdit --------------------------------------------------------------------------------

TKxEdit::TKxEdit(kxrt::TComponent *owner)
    : kxrt::TEdit(owner)
{}

void TKxEdit::SetKind(THEditKind kind)
{
    FKind = kind;
    ApplyValidator();
}

void TKxEdit::SetCommaUsed(bool v)
{
    FCommaUsed = v;
    // With the focus in the edit the text stays plain; the separators then come with FocusOut.
    ShowFormatted(v && !LineEdit()->hasFocus());
}

void TKxEdit::SetMax(double v)
{
    // Validate uses FMax for both bounds, so -100 is stored as 100 and gives -100 to 100. A
    // negative FMax would refuse every number.
    FMax = std::fabs(v);
}

void TKxEdit::SetNumericPrec(int digits)
{
    // A double carries about 15 significant decimal digits, so 20 becomes 15. The validator's
    // pattern contains this number and has to be rebuilt.
    FNumericPrec = std::clamp(digits, 0, 15);
    ApplyValidator();
}

void TKxEdit::ApplyValidator()
{
    QLineEdit *edit = LineEdit();
    if (FKind == heString) {
        edit->setValidator(nullptr);
        return;
    }
    // What can still become a number while it is being typed: "-", "12.", "-0.5".
    const int decimals = FKind == heInteger ? 0 : FNumericPrec;
    // With 2 decimals "-0.55" can be typed and "1.234" cannot. A lone "-" passes too and is left
    // for Validate to refuse.
    const QString pattern = decimals > 0 ? QStringLiteral("-?\\d*(\\.\\d{0,%1})?").arg(decimals)
                                         : QStringLiteral("-?\\d*");
    // The validator is the edit's Qt child and goes with it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
}

QString TKxEdit::PlainText() const
{
    QString text = LineEdit()->text();
    // In a text field a comma is content and stays.
    if (FKind != heString)
        text.remove(QLatin1Char(','));
    return text;
}

QString TKxEdit::GetText() const
{
    return PlainText();
}

void TKxEdit::SetTextValue(const QString &text)
{
    kxrt::TEdit::SetTextValue(text);
    // The base class has just put in the text without separators, so they are added again if the
    // edit was showing them.
    if (FShowingFormatted)
        ShowFormatted(true);
}

double TKxEdit::Value() const
{
    if (FKind == heString)
        return 0;
    bool ok = false;
    const double v = PlainText().toDouble(&ok);
    return ok ? v : 0;
}

void TKxEdit::SetValue(double v)
{
    const int decimals = FKind == heInteger ? 0 : FNumericPrec;
    // Fixed notation, since the validator's pattern has no exponent. With 2 decimals 1234.567
    // becomes "1234.57"; heInteger gives "1235".
    SetTextValue(QString::number(v, 'f', decimals));
}

void TKxEdit::ShowFormatted(bool formatted)
{
    if (FKind == heString || !FCommaUsed)
        formatted = false;
    const QString plain = PlainText();
    // Recorded even when the text is no number and is shown unchanged, so that a number set later
    // by code still gets its separators.
    FShowingFormatted = formatted;
    QString shown = plain;
    bool ok = false;
    const double v = plain.toDouble(&ok);
    if (formatted && ok) {
        const int dot = plain.indexOf(QLatin1Char('.'));
        // Keeps the decimals that are there: in "1234.50" the dot is at 4 of 7 characters, which
        // leaves 2, and "1,234.50" is shown.
        const int decimals = dot < 0 ? 0 : int(plain.size()) - dot - 1;
        QLocale c(QLocale::C);
        // The C locale omits group separators by default; resetting the options turns them on.
        c.setNumberOptions(QLocale::DefaultNumberOptions);
        shown = c.toString(v, 'f', decimals);
    }
    QLineEdit *edit = LineEdit();
    if (edit->text() == shown)
        return;
    // Only the look changes: the validator would refuse the separators, and the text as the
    // program sees it stays the same, so no change event goes out.
    const QValidator *validator = edit->validator();
    const bool blocked = edit->blockSignals(true);
    edit->setValidator(nullptr);
    edit->setText(shown);
    edit->setValidator(validator);
    // Goes back to the earlier state, so signals a caller had already blocked stay blocked.
    edit->blockSignals(blocked);
}

bool TKxEdit::NativeEvent(QObject *watched, QEvent *e)
{
    if (watched == LineEdit()) {
        // The separators go before the base class handles the event, so the user edits plain
        // digits that the validator accepts.
        if (e->type() == QEvent::FocusIn)
            ShowFormatted(false);
        else if (e->type() == QEvent::FocusOut)
            ShowFormatted(true);
    }
    return kxrt::TEdit::NativeEvent(watched, e);
}

QString TKxEdit::FieldName() const
{
    const QString caption = Caption().trimmed();
    return caption.isEmpty() ? Name() : caption;
}

bool TKxEdit::Validate(QString &error) const
{
    error.clear();
    const QString text = PlainText();
    if (text.isEmpty()) {
        // An empty text is settled here for all kinds; otherwise a number field that allows empty
        // would fail the conversion below.
        if (!FAllowEmpty)
            error = QStringLiteral("『%1』不能为空").arg(FieldName());
        return error.isEmpty();
    }
    if (FKind == heString) {
        if (MaxLength() > 0 && text.size() > MaxLength())
            error = QStringLiteral("『%1』最多 %2 个字符").arg(FieldName()).arg(MaxLength());
        return error.isEmpty();
    }
    bool ok = false;
    const double v = text.toDouble(&ok);
    const int dot = text.indexOf(QLatin1Char('.'));
    // "1.234" has its dot at 1 of 5 characters, so 3 decimals; "12." counts as 0. Text set by code
    // does not pass the validator, so the count is checked here too.
    const int decimals = dot < 0 ? 0 : int(text.size()) - dot - 1;
    const int allowedDecimals = FKind == heInteger ? 0 : FNumericPrec;
    // NaN has to be caught before the range test, where all comparisons with it are false and it
    // would count as within range.
    if (!ok || !std::isfinite(v)) {
        error = QStringLiteral("『%1』不是有效的数字").arg(FieldName());
    } else if (decimals > allowedDecimals) {
        error = allowedDecimals == 0
                    ? QStringLiteral("『%1』必须是整数").arg(FieldName())
                    : QStringLiteral("『%1』最多 %2 位小数").arg(FieldName()).arg(allowedDecimals);
    } else if (v > FMax || (v == FMax && !FMaxAllow) || v < -FMax || (v == -FMax && !FMinAllow)) {
        error = QStringLiteral("『%1』超出允许的范围").arg(FieldName());
    }
    return error.isEmpty();
}

} // namespace kxlib
