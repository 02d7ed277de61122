/*
 * Shows a FileList in a QListView and carries changes both ways between them. Mouse and key input
 * runs through Qt's own handlers, whose selection and current-entry signals are written into the
 * FileList. The other way, the FileList's own operations call on_changed, and ShowList rebuilds
 * the view from the list. showing_list_ is true during that rebuild, so the signals it sets off
 * are not written back.
 */
#include "browse/file_list_box.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <algorithm>

namespace pixlette {
namespace {

// Entries stand 12 pixels apart, as the window's design has them, unless the
// face needs more to show underscores and descenders whole.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(12, option.fontMetrics.height()));
    return size;
  }
};

}  // namespace

int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : list_.Count();
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  // The FileList swaps its entries before ShowList resets the model, so a row the view still knows
  // may lie past the new end, where Name would throw.
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= list_.Count()) return {};
  return QString::fromUtf8(list_.Name(index.row()));
}

TFileListBox::TFileListBox(FileList::Selection selection, QWidget* parent)
    : QListView(parent), list_(selection), model_(new FileListModel(list_, this)) {
  setModel(model_);
  setItemDelegate(new FixedHeightDelegate(this));
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(selection == FileList::Selection::kExtended
                       ? QAbstractItemView::ExtendedSelection
                       : QAbstractItemView::SingleSelection);
  // Connected after setModel, which gives the view the selection model that sends these signals.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFileListBox::OnSelectionChanged);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) { OnCurrentChanged(current); });
  list_.on_changed = [this] { ShowList(); };
  list_.on_long_read_begin = [] { QApplication::setOverrideCursor(Qt::WaitCursor); };
  list_.on_long_read_end = [] { QApplication::restoreOverrideCursor(); };
}

void TFileListBox::SelectAll() {
  for (int i = 0; i < list_.Count(); ++i) list_.SetSelected(i, true);
  ShowList();
}

void TFileListBox::showEvent(QShowEvent* event) {
  QListView::showEvent(event);
  if (list_.WindowCreated()) return;
  try {
    // The list counts as created before it reads, so a failed first reading is not repeated at the
    // next show.
    list_.SetWindowCreated();
  } catch (...) {
    if (on_read_error) on_read_error(std::current_exception());
  }
}

TFileListBox::Snapshot TFileListBox::Take() const {
  Snapshot s{std::vector<bool>(list_.Count()), list_.FocusedIndex()};
  for (int i = 0; i < list_.Count(); ++i) s.selected[i] = list_.Selected(i);
  return s;
}

template <class Base>
void TFileListBox::UserInput(Base&& base) {
  // Both snapshots come from the FileList, which the view's signals have already updated when base
  // returns. A click on the sole selected, focused entry leaves them equal and raises nothing.
  const Snapshot before = Take();
  base();
  if (!(Take() == before)) emit OnClick();
}

void TFileListBox::mousePressEvent(QMouseEvent* e) {
  UserInput([&] { QListView::mousePressEvent(e); });
}
void TFileListBox::mouseMoveEvent(QMouseEvent* e) {
  UserInput([&] { QListView::mouseMoveEvent(e); });
}
void TFileListBox::mouseReleaseEvent(QMouseEvent* e) {
  UserInput([&] { QListView::mouseReleaseEvent(e); });
}
void TFileListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  UserInput([&] { QListView::mouseDoubleClickEvent(e); });
}
void TFileListBox::keyPressEvent(QKeyEvent* e) {
  UserInput([&] { QListView::keyPressEvent(e); });
}

void TFileListBox::ShowList() {
  showing_list_ = true;
  model_->Reset();
  QItemSelection selection;
  // Neighbouring selected rows become one range: with 2, 3, 4 and 7 selected, i = 2 runs to last =
  // 4, and the ranges are 2-4 and 7.
  for (int i = 0; i < list_.Count(); ++i) {
    if (!list_.Selected(i)) continue;
    int last = i;
    while (last + 1 < list_.Count() && list_.Selected(last + 1)) ++last;
    selection.select(model_->index(i), model_->index(last));
    i = last;
  }
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  const int focused = list_.FocusedIndex();
  // NoUpdate moves the focus alone, as the focused entry need not be a selected one.
  selectionModel()->setCurrentIndex(focused >= 0 ? model_->index(focused) : QModelIndex(),
                                    QItemSelectionModel::NoUpdate);
  showing_list_ = false;
}

void TFileListBox::OnSelectionChanged(const QItemSelection& selected,
                                      const QItemSelection& deselected) {
  if (showing_list_) return;
  for (const QModelIndex& index : deselected.indexes()) list_.SetSelected(index.row(), false);
  for (const QModelIndex& index : selected.indexes()) list_.SetSelected(index.row(), true);
}

// In a kSingle list this and OnSelectionChanged may come in either order: going from row 3 to 5,
// the first to run moves the focus and clears row 3, and the second finds the focus already at 5
// and clears nothing.
void TFileListBox::OnCurrentChanged(const QModelIndex& current) {
  if (showing_list_) return;
  list_.SetFocusedIndex(current.isValid() ? current.row() : -1);
}

}  // namespace pixlette
