// The file list widget: shows a FileList and tells apart the user's own
// changes of selection or focus (OnClick) from those the program makes.
#pragma once

#include <QAbstractListModel>
#include <QListView>

#include "browse/file_list.h"

namespace pixlette {

// The list's entries for the view. Names that are not valid UTF-8 are shown
// with replacement characters; the FileList keeps their bytes.
class FileListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  FileListModel(const FileList& list, QObject* parent) : QAbstractListModel(parent), list_(list) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  const FileList& list_;
};

class TFileListBox : public QListView {
  Q_OBJECT
 public:
  TFileListBox(FileList::Selection selection, QWidget* parent);

  FileList& List() { return list_; }
  const FileList& List() const { return list_; }

  // The list's operations; each keeps the view in step.
  void ChangePath(const std::string& text) { list_.ChangePath(text); }
  void Reread() { list_.Reread(); }
  void SetMask(const std::string& mask) { list_.SetMask(mask); }
  int SelectNames(const std::vector<std::string>& names) { return list_.SelectNames(names); }
  std::string FocusedFilePath() const { return list_.FocusedFilePath(); }
  int Count() const { return list_.Count(); }
  bool Selected(int index) const { return list_.Selected(index); }
  // Marks every entry selected; the focus stays and no OnClick is raised.
  void SelectAll();

  // The first showing of the list's window reads its folder, and what fails
  // then is handed here (the window shows it in its error box).
  std::function<void(std::exception_ptr)> on_read_error;

 signals:
  // The user changed the selection or the focused entry by mouse or keys.
  void OnClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Snapshot {
    std::vector<bool> selected;
    int focused;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() const;
  // Runs one of the view's own input handlers and raises OnClick when it
  // changed what is selected or focused.
  template <class Base>
  void UserInput(Base&& base);
  // Puts the list's selection and focus into the view, firing nothing.
  void ShowList();
  void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void OnCurrentChanged(const QModelIndex& current);

  FileList list_;
  FileListModel* model_;
  bool showing_list_ = false;
};

}  // namespace pixlette
