// The 32-bit build's private alias: one descriptor that the plug-in asks the DPMI host for,
// aims at a target segment's base and limit with read-only data rights, and reads through,
// together with the record of the target's base, limit and access byte. The dump window owns
// one; the 16-bit build creates it too but never attaches it, so it never holds an alias. Its
// rules are the shared ones (rules/alias.h), over the plug-in's platform.
#pragma once

#include <cstdint>

#include "rules/alias.h"
#include "target/pluginplatform.h"

namespace zquser {

class AliasDescriptor : public rules::Alias<PluginPlatform> {
  public:
    using Alias::Alias;
};

}  // namespace zquser
