// GoogleTest entry for the window tests: one offscreen application for all.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Pixlette"));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
