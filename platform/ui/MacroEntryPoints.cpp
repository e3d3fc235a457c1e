/*
 * Keeps one shared set, created with empty entries on first use.
 */
#include "platform/ui/MacroEntryPoints.h"

namespace tv {

MacroEntryPoints& MacroEntries() {
  static MacroEntryPoints entries;
  return entries;
}

}  // namespace tv
