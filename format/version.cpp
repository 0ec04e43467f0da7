// SPDX-License-Identifier: MIT
//
// The library's version at run time: the string that the header of the
// build gives (NIBPAK_VERSION_STRING), compiled into the library so that a
// program can tell which library it was linked or loaded with.
#include "nibpak.h"

const char *nibpak_version(void) {
    return NIBPAK_VERSION_STRING;
}
