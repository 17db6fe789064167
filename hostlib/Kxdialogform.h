#pragma once

// The frame every modal dialog of the suite is drawn in: a header strip with one line of
// description over a thin grey rule, and a footer with 确定 and 取消 at its right. The
// module's base dialog derives from it and adds what its input dialogs share (tab order,
// the read-only switch, the required-input check); the host's own small dialogs (the wait
// window) derive from it directly, since the host cannot reach the module's library.
//
// The frame is only the form definition: it runs no create step. A derived form builds its
// own controls and ends its constructor with DoCreate().

#include "runtime/ui/Forms.h"

namespace kxrt {
class TBevel;
class TBitBtn;
class TImage;
class TLabel;
class TPanel;
} // namespace kxrt

namespace kxlib {

class TkxDialogForm : public kxrt::TForm
{
    Q_OBJECT

public:
    explicit TkxDialogForm(kxrt::TComponent *owner = nullptr);
    ~TkxDialogForm() override;

    // The components of the form definition; all owned by the form.
    kxrt::TPanel *PanelFoot = nullptr;
    kxrt::TBitBtn *BBtnOK = nullptr;
    kxrt::TBitBtn *BBtnCancel = nullptr;
    kxrt::TPanel *PanelHead = nullptr;
    kxrt::TImage *ImageTool = nullptr;
    kxrt::TLabel *LabelTitle = nullptr;
    kxrt::TLabel *LabelDesc = nullptr;
    kxrt::TImage *imgbg = nullptr;
    kxrt::TBevel *Bevel1 = nullptr;
    kxrt::TBevel *Bevel2 = nullptr;
    kxrt::TLabel *lblSubTitleBottomLine = nullptr;

protected:
    // 确定 and 取消 at the frame's distance from the right edge of the footer as wide as it
    // is now. For derived forms of another width: the form is hidden while it is defined, so
    // the buttons' anchors would only act on a later resize.
    void PlaceFooterButtons();

private:
    void DefineForm();
};

} // namespace kxlib
