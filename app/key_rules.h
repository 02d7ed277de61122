// Keys as the hands of a Windows user expect them, in every window of the
// program.
#pragma once

#include <QObject>

namespace pixlette {

// Alt with a letter (Shift or not) asks for an access key: a menu's opens its
// menu, and one that names nothing does nothing. It is never typed as text
// into a field, as Qt's edits would otherwise do. Installed on the
// application, so that it holds for the combo box's field, the spin box and
// every box the window opens; menus still take their keys.
class AccessKeyFilter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace pixlette
