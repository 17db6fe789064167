#pragma once

// The host's side of the colour block: the host creates the block named after its
// application window when it starts, writes its colours and the magic that tells readers the
// block is filled, and removes it when it ends.

#include "hostlib/KxHostFuncs.h"

#include <QString>

namespace kxcommon {

// Creates the block of `handle` (or takes over an existing one of this user, growing it to
// full size), then writes the colours. False with the system's reason in `error`; the block
// is then left as it was.
bool CreateColorBlock(qint64 handle, const kxlib::THostColors &colors, QString &error);
// Unmaps the block and removes its name; nothing for a handle without a block.
void ReleaseColorBlock(qint64 handle);
// Whether this process holds the block of `handle`.
bool HoldsColorBlock(qint64 handle);

} // namespace kxcommon
