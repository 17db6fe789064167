/*
 * Builds a common dialog frame in code: a header panel on top, a footer panel with two buttons at
 * the bottom, and open space between them for a derived form. The constructor runs DefineForm,
 * which creates the components with the form as owner and stores them in the public pointers, so
 * these are set before a derived constructor's body starts. DefineForm and PlaceFooterButtons
 * share the button offsets, so both give the same distance from the right edge.
 */
#include "hostlib/Kxdialogform.h"

#include "runtime/ui/Buttons.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/StdCtrls.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

using namespace kxrt;

namespace kxlib {

namespace {

// A glyph strip of two 16 x 16 pictures: the mark as drawn, and greyed for the disabled
// button. `drawMark` paints into one 16 x 16 cell with the given pen colour.
template <class Draw> QPixmap TwoStateGlyph(QColor colour, Draw drawMark)
{
    QPixmap strip(32, 16);
    // A new pixmap has undefined content, so without this leftovers could show around the strokes.
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    drawMark(p);
    // Moving the origin one cell right lets the same callback paint the second picture: the tick's
    // end at (13, 4) lands at (29, 4) of the strip.
    p.translate(16, 0);
    p.setPen(QPen(QColor(160, 160, 160), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    drawMark(p);
    return strip;
}

QPixmap OkGlyph()
{
    return TwoStateGlyph(QColor(0, 128, 0), [](QPainter &p) {
        const QPointF tick[] = {{3, 8.5}, {6.5, 12}, {13, 4}};
        p.drawPolyline(tick, 3);
    });
}

QPixmap CancelGlyph()
{
    return TwoStateGlyph(QColor(192, 0, 0), [](QPainter &p) {
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    });
}

// The frame's width and its buttons' places, as the form resource states them.
constexpr int FrameWidth = 429;
// Left edges for a footer of FrameWidth: with buttons 85 wide, 9 pixels lie between them (332 -
// 323) and 12 remain at the right (429 - 417).
constexpr int OkLeft = 238;
constexpr int CancelLeft = 332;

} // namespace

TkxDialogForm::TkxDialogForm(TComponent *owner)
    : TForm(owner)
{
    DefineForm();
}

TkxDialogForm::~TkxDialogForm() = default;

// The form definition, component by component as the form resource lists them. Positions
// are those of the resource: the aligned parts take their places from them.
void TkxDialogForm::DefineForm()
{
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    SetClientWidth(FrameWidth);
    SetClientHeight(322);
    SetColor(clBtnFace);
    QFont font(QStringLiteral("宋体"));
    // Pixels rather than points, so the text keeps its proportion to the fixed pixel bounds below
    // at any screen resolution.
    font.setPixelSize(12);
    setFont(font);

    PanelHead = new TPanel(this);
    PanelHead->SetName(QStringLiteral("PanelHead"));
    PanelHead->SetParent(this);
    PanelHead->SetBounds(0, 0, 429, 25);
    PanelHead->SetAlign(alTop);
    PanelHead->SetBevelOuter(bvNone);
    PanelHead->SetBevelInner(bvNone);
    PanelHead->SetCaption(QString());

    imgbg = new TImage(this);
    imgbg->SetName(QStringLiteral("imgbg"));
    imgbg->SetParent(PanelHead);
    imgbg->SetBounds(0, 0, 105, 105);

    ImageTool = new TImage(this);
    ImageTool->SetName(QStringLiteral("ImageTool"));
    ImageTool->SetParent(PanelHead);
    ImageTool->SetBounds(10, 3, 32, 40);
    ImageTool->SetVisible(false);

    LabelTitle = new TLabel(this);
    LabelTitle->SetName(QStringLiteral("LabelTitle"));
    LabelTitle->SetParent(PanelHead);
    LabelTitle->SetBounds(56, 6, 60, 12);
    LabelTitle->SetCaption(QStringLiteral("LabelTitle"));
    QFont bold = font;
    bold.setBold(true);
    LabelTitle->setFont(bold);
    LabelTitle->SetTransparent(true);
    // LabelTitle and LabelDesc share the origin (56, 6), so a form that shows the title has to
    // move one of them.
    LabelTitle->SetVisible(false);

    LabelDesc = new TLabel(this);
    LabelDesc->SetName(QStringLiteral("LabelDesc"));
    LabelDesc->SetParent(PanelHead);
    LabelDesc->SetBounds(56, 6, 54, 12);
    LabelDesc->SetCaption(QStringLiteral("LabelDesc"));
    LabelDesc->SetTransparent(true);

    lblSubTitleBottomLine = new TLabel(this);
    lblSubTitleBottomLine->SetName(QStringLiteral("lblSubTitleBottomLine"));
    lblSubTitleBottomLine->SetParent(PanelHead);
    // This label has no caption and serves as a line one pixel high, so it must not size itself to
    // its text.
    lblSubTitleBottomLine->SetAutoSize(false);
    lblSubTitleBottomLine->SetCaption(QString());
    lblSubTitleBottomLine->SetBounds(0, 24, 429, 1);
    lblSubTitleBottomLine->SetAlign(alBottom);
    lblSubTitleBottomLine->SetColor(clMedGray);

    Bevel1 = new TBevel(this);
    Bevel1->SetName(QStringLiteral("Bevel1"));
    Bevel1->SetParent(this);
    Bevel1->SetBounds(0, 25, 429, 1);
    Bevel1->SetAlign(alTop);
    Bevel1->SetVisible(false);

    Bevel2 = new TBevel(this);
    Bevel2->SetName(QStringLiteral("Bevel2"));
    Bevel2->SetParent(this);
    Bevel2->SetBounds(0, 280, 429, 1);
    Bevel2->SetAlign(alBottom);
    Bevel2->SetVisible(false);

    PanelFoot = new TPanel(this);
    PanelFoot->SetName(QStringLiteral("PanelFoot"));
    PanelFoot->SetParent(this);
    PanelFoot->SetBounds(0, 281, 429, 41);
    PanelFoot->SetAlign(alBottom);
    PanelFoot->SetBevelOuter(bvNone);
    PanelFoot->SetBevelInner(bvNone);
    PanelFoot->SetCaption(QString());

    // Unlike BBtnCancel, this button gets no modal result here; what a click on it does is left to
    // the derived form.
    BBtnOK = new TBitBtn(this);
    BBtnOK->SetName(QStringLiteral("BBtnOK"));
    BBtnOK->SetParent(PanelFoot);
    BBtnOK->SetBounds(OkLeft, 8, 85, 25);
    BBtnOK->SetAnchors(TAnchors(akTop) | akRight);
    BBtnOK->SetCaption(QStringLiteral("确定"));
    BBtnOK->SetTabOrder(0);
    BBtnOK->SetGlyph(OkGlyph());
    BBtnOK->SetNumGlyphs(2);

    BBtnCancel = new TBitBtn(this);
    BBtnCancel->SetName(QStringLiteral("BBtnCancel"));
    BBtnCancel->SetParent(PanelFoot);
    BBtnCancel->SetBounds(CancelLeft, 8, 85, 25);
    BBtnCancel->SetAnchors(TAnchors(akTop) | akRight);
    BBtnCancel->SetCaption(QStringLiteral("取消"));
    BBtnCancel->SetTabOrder(1);
    BBtnCancel->SetGlyph(CancelGlyph());
    BBtnCancel->SetNumGlyphs(2);
    BBtnCancel->SetCancel(true);
    BBtnCancel->SetModalResult(mrCancel);
}

void TkxDialogForm::PlaceFooterButtons()
{
    // In a footer 529 wide BBtnOK goes to 338 and BBtnCancel to 432, which again leaves 12 pixels
    // at the right. The current width is read, so call this after PanelFoot has taken its new
    // width.
    BBtnOK->SetLeft(PanelFoot->Width() - FrameWidth + OkLeft);
    BBtnCancel->SetLeft(PanelFoot->Width() - FrameWidth + CancelLeft);
}

} // namespace kxlib
