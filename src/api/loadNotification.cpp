// SPDX-License-Identifier: BSD-2-Clause
// The load notification off Windows, and in static libraries: builds the CRC-32 table when
// the library is loaded, before any export can run. Nothing else happens at load or unload.
#include "loadNotification.h"

#include "cipher/generator.h"

namespace diamond2 {

const char kLoadNotificationAnchor = 0;

namespace {
__attribute__((constructor)) void onProcessAttach() { buildCrc32Table(); }
}  // namespace

}  // namespace diamond2
