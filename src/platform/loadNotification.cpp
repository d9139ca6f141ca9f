// The load notification off Windows: builds the CRC-32 table when the library is loaded,
// before any export can run. Nothing else happens at load or unload.
#include "cipher/generator.h"

namespace diamond2 {

namespace {
__attribute__((constructor)) void onProcessAttach() { buildCrc32Table(); }
}  // namespace

}  // namespace diamond2
