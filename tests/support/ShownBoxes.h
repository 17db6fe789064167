#pragma once

// The message boxes of a widget test. While a ShownBoxes lives, kxMsgBox shows nothing: each
// box is kept here as it would have been shown and answered with `answer`, so that no test
// blocks on a modal box; the hook installed before comes back when it goes. A fixture holds
// one as a member declared before the widgets it owns, so that a box shown while they are
// torn down is still caught.

#include "hostlib/Kxwinutils.h"

#include <QString>

#include <vector>

namespace kxtest {

struct ShownBox
{
    QString text;
    QString caption;
    int flags = 0;
};

class ShownBoxes : public std::vector<ShownBox>
{
public:
    ShownBoxes()
        : m_previous(kxlib::SetMsgBoxHook([this](const QString &t, const QString &c, int f) {
            push_back({t, c, f});
            return answer;
        }))
    {}
    ~ShownBoxes() { kxlib::SetMsgBoxHook(std::move(m_previous)); }
    // The hook holds this object's address.
    ShownBoxes(const ShownBoxes &) = delete;
    ShownBoxes &operator=(const ShownBoxes &) = delete;

    // What every box answers, as if the user pressed that button.
    int answer = kxlib::IDOK;

private:
    kxlib::MsgBoxHook m_previous;
};

} // namespace kxtest
