#include "app/key_rules.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace pixlette {

bool AccessKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  // The menu bar's own access keys are shortcuts, taken before any widget
  // sees the key; an open menu reads its items' letters itself.
  if (!watched->isWidgetType() || qobject_cast<QMenu*>(watched) ||
      qobject_cast<QMenuBar*>(watched)) {
    return false;
  }
  const auto* key = static_cast<const QKeyEvent*>(event);
  const QString text = key->text();
  // Keys that type nothing (Alt+Down opens the combo box's list) pass.
  return (key->modifiers() & Qt::AltModifier) && !text.isEmpty() && text.front().isPrint();
}

}  // namespace pixlette
