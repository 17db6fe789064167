/*
 * Turns a double into text through a format picture, and runs an edit box whose stored number is
 * separate from the text it shows. FormatFloat cuts the format into sections, picks one by the
 * sign of the value, parses it into a Picture and builds the text from that. In the edit, FValue
 * holds the number and ShowValue rebuilds the text from it. ParsedText goes the other way, and
 * CheckValue stores its result. FEditing selects between plain and formatted text and also decides
 * whether Value reads the text or FValue, so the focus handlers must change it in step with the
 * text.
 */
#include "runtime/ui/CurrencyEdit.h"

#include "runtime/rtl/FloatText.h"

#include <QLineEdit>

#include <cmath>

namespace kxrt {

namespace {

// One parsed section. For ",0.00" it holds thousands, minInt 1, minFrac 2 and maxFrac 2, with
// empty prefix and suffix.
struct Picture
{
    QString prefix, suffix; // literal text around the number
    int minInt = 0;         // '0's before the point
    int minFrac = 0;        // '0's after the point
    int maxFrac = 0;        // '0' and '#' after the point
    bool thousands = false;
    bool hasPoint = false;
    bool exponent = false;
    bool expSign = false; // "E+": always a sign
    // Zeros after the exponent sign, used as the minimum width: "E+00" gives 2, so an exponent of
    // 3 shows as "03".
    int expDigits = 0;
    bool hasDigits = false; // a section of literal text only shows just that text
};

// Splits a format into sections at ';' outside quotes.
QStringList sectionsOf(const QString &format)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : format) {
        // Quotes stay in the piece, because parsePicture needs them to tell literal text from
        // digit marks.
        if (!quote.isNull()) {
            cur += c;
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
            cur += c;
        } else if (c == u';') {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last piece is added even when empty, so the list has at least one entry and FormatFloat
    // can read entry 0 unchecked.
    out << cur;
    return out;
}

// Walks the section once through three stages: prefix, number, suffix. Once afterNumber is set,
// digit marks are plain text, so a section has a single number.
Picture parsePicture(const QString &s)
{
    Picture p;
    bool inNumber = false, afterNumber = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        QString &lit = afterNumber ? p.suffix : p.prefix;
        if (c == u'"' || c == u'\'') {
            // A quote that is not closed takes the rest of the section as literal text.
            const qsizetype end = s.indexOf(c, i + 1);
            lit += s.mid(i + 1, (end < 0 ? s.size() : end) - i - 1);
            i = end < 0 ? s.size() : end;
            if (inNumber)
                afterNumber = true;
            continue;
        }
        if (!afterNumber && (c == u'0' || c == u'#' || c == u',' || c == u'.')) {
            inNumber = true;
            if (c == u',') {
                p.thousands = true;
            } else if (c == u'.') {
                p.hasPoint = true;
            } else {
                p.hasDigits = true;
                if (p.hasPoint) {
                    ++p.maxFrac;
                    // The last '0' sets the minimum, so "0.#0" needs two decimals although its
                    // first mark is optional.
                    if (c == u'0')
                        p.minFrac = p.maxFrac;
                } else if (c == u'0') {
                    ++p.minInt;
                }
            }
            continue;
        }
        if (inNumber && !afterNumber && (c == u'E' || c == u'e') && i + 1 < s.size() &&
            (s.at(i + 1) == u'+' || s.at(i + 1) == u'-')) {
            p.exponent = true;
            p.expSign = s.at(i + 1) == u'+';
            i += 2;
            while (i < s.size() && s.at(i) == u'0') {
                ++p.expDigits;
                ++i;
            }
            // The loop's own increment follows, so step back or the character after the exponent
            // would be lost.
            --i;
            afterNumber = true;
            continue;
        }
        // This character may have just ended the number, so the target is chosen again; lit was
        // bound before that and may still be the prefix.
        if (inNumber)
            afterNumber = true;
        (afterNumber ? p.suffix : p.prefix) += c;
    }
    return p;
}

// Puts a comma wherever the count of digits left is a multiple of three: "1234567" gets one with 6
// and one with 3 left, giving "1,234,567".
QString groupThousands(const QString &digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += u',';
        out += digits.at(i);
    }
    return out;
}

// Expects v to be zero or positive: the logarithm needs it, and FormatFloat supplies the sign.
// 1234.5 with ",0.00" gives "1,234.50", and with "0.00E+00" it gives "1.23E+03".
QString formatNumber(const Picture &p, double v)
{
    if (!p.hasDigits && !p.exponent)
        return p.prefix + p.suffix;
    QString body;
    if (p.exponent) {
        int exp = v == 0 ? 0 : int(std::floor(std::log10(v)));
        double mant = v == 0 ? 0 : v / std::pow(10.0, exp);
        QString m = QString::number(mant, 'f', p.maxFrac);
        // 9.999 with two decimals becomes "10.00" here, so the exponent goes up by one and the
        // mantissa is redone as "1.00".
        if (m.startsWith(QLatin1String("10"))) { // rounding carried into a new digit
            ++exp;
            m = QString::number(mant / 10, 'f', p.maxFrac);
        }
        QString e = QString::number(std::abs(exp)).rightJustified(std::max(1, p.expDigits), u'0');
        body = m + u'E' +
               (exp < 0     ? QStringLiteral("-")
                : p.expSign ? QStringLiteral("+")
                            : QString()) +
               e;
    } else {
        QString fixed = QString::number(v, 'f', p.maxFrac);
        QString intPart = fixed, frac;
        if (const qsizetype dot = fixed.indexOf(u'.'); dot >= 0) {
            intPart = fixed.left(dot);
            frac = fixed.mid(dot + 1);
        }
        // Only the optional decimals are trimmed: 0.5 with "0.0##" is first "0.500" and ends as
        // "0.5".
        while (frac.size() > p.minFrac && frac.endsWith(u'0'))
            frac.chop(1);
        // Without a '0' before the point the lone zero is dropped, so 0.5 with "#.##" shows ".5".
        if (intPart == QLatin1String("0") && p.minInt == 0)
            intPart.clear();
        // Padding comes before grouping so that the added zeros are grouped too: 12 with "0,000"
        // gives "0,012".
        intPart = intPart.rightJustified(p.minInt, u'0');
        if (p.thousands)
            intPart = groupThousands(intPart);
        body = intPart;
        if (!frac.isEmpty())
            body += u'.' + frac;
        if (body.isEmpty())
            body = QStringLiteral("0");
    }
    return p.prefix + body + p.suffix;
}

} // namespace

QString FormatFloat(const QString &format, double value)
{
    if (format.isEmpty())
        return FloatToStr(value);
    const QStringList sections = sectionsOf(format);
    auto section = [&](int i) {
        return i < sections.size() && !sections.at(i).isEmpty() ? sections.at(i) : QString();
    };
    // The decimals of this first section also decide below whether a value counts as zero: -0.004
    // with "0.00" does, and shows no minus.
    const Picture positive = parsePicture(sections.at(0));
    const double magnitude = std::abs(value);
    // A value that rounds to zero takes the zero section, or else the positive one (no sign).
    if (QString::number(magnitude, 'f', positive.maxFrac).toDouble() == 0) {
        const QString zero = section(2);
        return formatNumber(zero.isEmpty() ? positive : parsePicture(zero), 0);
    }
    // A negative section gets the magnitude and must bring its own sign. Without one, a minus goes
    // before the whole text, prefix included.
    if (value < 0) {
        const QString negative = section(1);
        if (!negative.isEmpty())
            return formatNumber(parsePicture(negative), magnitude);
        return u'-' + formatNumber(positive, magnitude);
    }
    return formatNumber(positive, magnitude);
}

TCurrencyEdit::TCurrencyEdit(TComponent *owner)
    : TCustomEdit(owner)
{
    LineEdit()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ShowValue(false);
}

// Equal bounds, such as the initial 0 and 0, mean no limit. With 0 and 100, a value of 150 becomes
// 100.
double TCurrencyEdit::Clamped(double v) const
{
    if (FMaxValue != FMinValue)
        v = std::clamp(v, FMinValue, FMaxValue);
    return v;
}

// The value is stored before ShowValue, which reads it, and Change comes last, when number and
// text agree. A value that clamps to the current one redraws the text but does not reach Change
// here.
void TCurrencyEdit::SetValue(double v)
{
    v = Clamped(v);
    const bool changed = v != FValue;
    FValue = v;
    ShowValue(FEditing);
    if (changed)
        Change();
}

void TCurrencyEdit::SetDisplayFormat(const QString &f)
{
    FDisplayFormat = f;
    ShowValue(FEditing);
}

void TCurrencyEdit::SetDecimalPlaces(int n)
{
    FDecimalPlaces = std::clamp(n, 0, 15);
    ShowValue(FEditing);
}

void TCurrencyEdit::SetMinValue(double v)
{
    FMinValue = v;
    // Going through SetValue clamps the current number to the new bound at once and calls Change
    // if that moves it.
    SetValue(FValue);
}

void TCurrencyEdit::SetMaxValue(double v)
{
    FMaxValue = v;
    SetValue(FValue);
}

void TCurrencyEdit::SetFormatOnEditing(bool v)
{
    FFormatOnEditing = v;
    ShowValue(FEditing);
}

void TCurrencyEdit::SetZeroEmpty(bool v)
{
    FZeroEmpty = v;
    ShowValue(FEditing);
}

void TCurrencyEdit::SetAlignment(TAlignment a)
{
    FAlignment = a;
    Qt::Alignment qa = a == taLeftJustify ? Qt::AlignLeft
                       : a == taCenter    ? Qt::AlignHCenter
                                          : Qt::AlignRight;
    LineEdit()->setAlignment(qa | Qt::AlignVCenter);
}

QString TCurrencyEdit::EditText() const
{
    // The plain number: no thousands separators, the decimal places of the edit.
    QString s = QString::number(FValue, 'f', FDecimalPlaces);
    // The check for a point protects whole numbers: "1234.50" becomes "1234.5", but "100" must
    // keep its zeros.
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    return s;
}

// Rebuilds the text from FValue, so typed text that CheckValue has not stored yet is replaced.
void TCurrencyEdit::ShowValue(bool editing)
{
    QString text;
    if (FZeroEmpty && FValue == 0 && !editing)
        text.clear();
    else if (editing && !FFormatOnEditing)
        text = EditText();
    else if (!FDisplayFormat.isEmpty())
        text = FormatFloat(FDisplayFormat, FValue);
    else
        text = QString::number(FValue, 'f', FDecimalPlaces);
    FSettingText = true;
    // The base version is named directly because the override would parse this text and call
    // ShowValue again.
    TCustomEdit::SetTextValue(text);
    FSettingText = false;
}

double TCurrencyEdit::ParsedText() const
{
    QString t = Text();
    // Separators are removed first, so "1,234.50" is read as 1234.5.
    t.remove(u',');
    t = t.trimmed();
    double v = 0;
    if (t.isEmpty())
        return 0;
    if (!TryStrToFloat(t, v))
        return FValue; // not a number: back to the last value
    return Clamped(v);
}

double TCurrencyEdit::Value() const
{
    return FEditing ? ParsedText() : FValue;
}

// Stores the number without redrawing or calling Change; the callers here follow it with
// ShowValue.
void TCurrencyEdit::CheckValue()
{
    FValue = ParsedText();
}

void TCurrencyEdit::SetTextValue(const QString &text)
{
    TCustomEdit::SetTextValue(text);
    // Text set from outside is read into FValue and then shown again in the current format, so
    // text that is not a number is replaced by the last value.
    if (!FSettingText) {
        CheckValue();
        ShowValue(FEditing);
    }
}

void TCurrencyEdit::KeyPress(QChar &key)
{
    TCustomEdit::KeyPress(key);
    // Control characters such as backspace (8) skip the filter, as does a key the base class has
    // already cleared.
    if (key.isNull() || key.unicode() < 32)
        return;
    // Digits, one point and a leading minus; thousands separators are typed by the format.
    const QString text = Text();
    const int pos = SelStart();
    const bool ok = key.isDigit() || (key == u'.' && !text.contains(u'.') && FDecimalPlaces > 0) ||
                    (key == u'-' && pos == 0 && !text.startsWith(u'-')) ||
                    (key == u',' && FFormatOnEditing);
    if (!ok)
        key = QChar();
}

void TCurrencyEdit::DoEnter()
{
    // Set before the base call, so that code run from there gets the edited text through Value.
    FEditing = true;
    ShowValue(true);
    TCustomEdit::DoEnter();
}

void TCurrencyEdit::DoExit()
{
    // The typed text must be read before ShowValue(false) overwrites it. FEditing is cleared in
    // between, so Value returns FValue and no longer parses display text.
    CheckValue();
    FEditing = false;
    ShowValue(false);
    TCustomEdit::DoExit();
}

} // namespace kxrt
