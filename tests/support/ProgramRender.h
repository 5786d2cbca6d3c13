#pragma once
// Renders a scene folder with the built program and reads back its linear image.
#include <gtest/gtest.h>

#include "Brivel/Image.h"
#include "support/Process.h"

namespace halvet_test {

/// Renders dir/scene.scn into dir/out.exr (raw, linear values); an empty bitmap when the run fails.
inline Brivel::Bitmap renderProgramScene(const TempDir& dir) {
    ProcessOptions o;
    o.workingDirectory = dir.path.string();
    const auto r = runProcess(HALVET_PROGRAM, {(dir / "scene.scn").string(), "-silent", "-oR", "out.exr"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (r.exitCode != 0) return {};
    return Brivel::loadImage(Brivel::Io::Path(Brivel::String((dir / "out.exr").string())));
}

} // namespace halvet_test
