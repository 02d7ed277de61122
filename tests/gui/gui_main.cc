// GoogleTest entry for the window tests: one offscreen application for all,
// with a configuration folder of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "core/catalogue.h"
#include "tests/core/test_support.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // A window whose folder cannot be written keeps its settings in the user's
  // folder: never the real one.
  const pixlette::test::TempDir config;
  setenv("XDG_CONFIG_HOME", config.Str().c_str(), 1);
  // pixlette-batch's catalogues, which the window's failed files' reasons
  // come from, lie in the build folder, not beside this binary.
  pixlette::UseCatalogueFolder(PIXLETTE_BUILD_LOCALE_DIR);
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Pixlette"));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
