#pragma once

// The host's side of the colour block: the host creates the block named after its
// application window when it starts, exclusively, writes its colours and the magic that tells
// readers the block is filled, and removes it when it ends. Blocks of this user that a killed
// process left behind are removed when the first block of a process is made.

#include "hostlib/KxHostFuncs.h"

#include <QString>

namespace kxcommon {

// Creates the block of `handle` (exclusively; a stale block of that name of this user whose
// maker is gone is removed first), then writes the colours; for a block this process holds,
// writes the colours again. False with the system's reason in `error`; a block that was
// there is then left as it was.
bool CreateColorBlock(qint64 handle, const kxlib::THostColors &colors, QString &error);
// Unmaps the block and removes its name; nothing for a handle without a block.
void ReleaseColorBlock(qint64 handle);
// Whether this process holds the block of `handle`.
bool HoldsColorBlock(qint64 handle);

} // namespace kxcommon
