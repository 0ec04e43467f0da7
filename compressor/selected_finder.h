// SPDX-License-Identifier: MIT
//
// The match finder that this build compiles (internal): the full one, or the
// compact one when the library is configured with NIBPAK_COMPACT (CMake
// option of that name; nibpak_config.h records the choice). Both keep the
// contract of match_finder.h and give the same answers, so every stream is
// the same; they differ in memory and speed. `finder` names the chosen one's
// namespace, whose `tables` record is the context's part for the finder.
#ifndef NIBPAK_COMPRESSOR_SELECTED_FINDER_H
#define NIBPAK_COMPRESSOR_SELECTED_FINDER_H

#include "nibpak.h"

#if NIBPAK_COMPACT
#include "compact/finder.h"
namespace finder = compact_finder;
#else
#include "full/finder.h"
namespace finder = full_finder;
#endif

#endif
