#pragma once

// All of the runtime's UI layer in one include, for form units.

#include "runtime/ui/Actions.h"
#include "runtime/ui/Buttons.h"
#include "runtime/ui/Clipbrd.h"
#include "runtime/ui/ComCtrls.h"
#include "runtime/ui/ComboBox.h"
#include "runtime/ui/Component.h"
#include "runtime/ui/Control.h"
#include "runtime/ui/CurrencyEdit.h"
#include "runtime/ui/DateTimePicker.h"
#include "runtime/ui/Events.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/Forms.h"
#include "runtime/ui/ImgList.h"
#include "runtime/ui/Menus.h"
#include "runtime/ui/Messages.h"
#include "runtime/ui/StdCtrls.h"
#include "runtime/ui/TreeView.h"
#include "runtime/ui/Types.h"
