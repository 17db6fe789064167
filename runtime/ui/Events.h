#pragma once

// Method pointers. An event is the pair (receiving object, code), as the desktop runtime's
// "procedure of object": code can ask whether a handler is assigned, whether it belongs to a
// given object (a frame clears only the grid handlers it installed itself) and whether two
// events name the same method of the same object. The receiver is kept as the address of
// its most derived object, so that a frame compares equal through any of its base classes.
//
//   TNotifyEvent ev(this, &TFrmX::acAddExecute);   // a method of an object
//   TNotifyEvent ev(this, [this](QObject *) {});     // a callable on behalf of an object
//   if (ev) ev(sender);  ev.BelongsTo(frame);  ev == other;

#include "runtime/ui/Types.h"

#include <QChar>

#include <array>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>

class QObject;
class QString;

namespace kxrt {

template <class Sig> class Event;

template <class R, class... Args> class Event<R(Args...)>
{
public:
    Event() = default;
    Event(std::nullptr_t) {}

    // A method of an object (or a callable on behalf of an object).
    template <class Obj, class Code>
    Event(Obj *receiver, Code code)
        : FReceiver(MostDerived(receiver))
    {
        if constexpr (std::is_member_function_pointer_v<Code>) {
            static_assert(sizeof(Code) <= sizeof(FMethodId), "unexpected method pointer size");
            std::memcpy(FMethodId.data(), &code, sizeof(Code));
            FHasMethodId = true;
            FCode = [receiver, code](Args... args) -> R {
                return (receiver->*code)(std::forward<Args>(args)...);
            };
        } else {
            FCode = std::move(code);
        }
    }

    bool Assigned() const { return bool(FCode); }
    explicit operator bool() const { return Assigned(); }
    // The receiving object's address (its most derived object), null for a free callable.
    const void *Receiver() const { return FReceiver; }
    template <class Obj> bool BelongsTo(const Obj *obj) const
    {
        return Assigned() && obj && FReceiver == MostDerived(obj);
    }

    // An unassigned event returns a default value, so optional handlers can be called blindly.
    R operator()(Args... args) const
    {
        if (!FCode) {
            if constexpr (std::is_void_v<R>)
                return;
            else
                return R{};
        }
        return FCode(std::forward<Args>(args)...);
    }

    // Same method of the same object. Callables (lambdas) never compare equal to anything
    // but an unassigned event compares equal to another unassigned one.
    bool operator==(const Event &other) const
    {
        if (!Assigned() || !other.Assigned())
            return Assigned() == other.Assigned();
        return FHasMethodId && other.FHasMethodId && FReceiver == other.FReceiver &&
               FMethodId == other.FMethodId;
    }

private:
    template <class Obj> static const void *MostDerived(const Obj *obj)
    {
        if constexpr (std::is_polymorphic_v<Obj>)
            return obj ? dynamic_cast<const void *>(obj) : nullptr;
        else
            return obj;
    }

    const void *FReceiver = nullptr;
    std::function<R(Args...)> FCode;
    std::array<unsigned char, 2 * sizeof(void *)> FMethodId{};
    bool FHasMethodId = false;
};

using TObject = QObject;
class TTreeNode;
class TBasicAction;
class TMenuItem;

using TNotifyEvent = Event<void(TObject *Sender)>;
using TKeyEvent = Event<void(TObject *Sender, Word &Key, TShiftState Shift)>;
using TKeyPressEvent = Event<void(TObject *Sender, QChar &Key)>;
using TMouseEvent =
    Event<void(TObject *Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = Event<void(TObject *Sender, TShiftState Shift, int X, int Y)>;
using TCloseEvent = Event<void(TObject *Sender, TCloseAction &Action)>;
using TCloseQueryEvent = Event<void(TObject *Sender, bool &CanClose)>;
// The text of an exception that reached the event loop (Application->OnException).
using TExceptionEvent = Event<void(TObject *Sender, const QString &Message)>;
using TTVChangedEvent = Event<void(TObject *Sender, TTreeNode *Node)>;
using TTVChangingEvent = Event<void(TObject *Sender, TTreeNode *Node, bool &AllowChange)>;
using TTVExpandingEvent = Event<void(TObject *Sender, TTreeNode *Node, bool &AllowExpansion)>;
using TTVCollapsingEvent = Event<void(TObject *Sender, TTreeNode *Node, bool &AllowCollapse)>;
using TTVExpandedEvent = Event<void(TObject *Sender, TTreeNode *Node)>;
// An action list's hooks: Handled stops the action's own OnExecute/OnUpdate.
using TActionEvent = Event<void(TBasicAction *Action, bool &Handled)>;

} // namespace kxrt
