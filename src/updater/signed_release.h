#pragma once
// What a release's signature vouches for. The release script signs the archive with the trusted
// comment "lexivo <version> <os>-<arch>"; the signature covers that comment, so an archive is only
// installed as the version and platform it was signed as. Without this, a server could offer an
// older signed release, or another processor's, under a higher version number.
#include <string_view>

#include "updater/outcome.h"
#include "updater/platform.h"
#include "updater/semver.h"

namespace lexivo::updater {

// Nothing when `trustedComment` names exactly `offered` (build metadata aside) for `platform`'s
// operating system and processor; the reason otherwise. A comment that names no release (one made
// by hand, or by minisign's default) is refused: every release of ours carries one.
Failure checkSignedRelease(std::string_view trustedComment, const SemVer& offered, const Platform& platform);

}  // namespace lexivo::updater
