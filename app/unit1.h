// The main window: every control as a named member, every handler as a
// method named after its control and event.
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>
#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/spin_edit.h"
#include "app/unit2.h"
#include "batch/window_batch.h"
#include "browse/file_list_box.h"
#include "browse/folder_dialog.h"
#include "core/message_boxes.h"
#include "formats/picture_file.h"
#include "settings/settings_set.h"
#include "thumbnail/draw.h"
#include "thumbnail/geometry.h"
#include "thumbnail/thumbnail_settings.h"

namespace pixlette {

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  // arguments: argument 0 (the executable's path), then the command line's
  // arguments. Creation ends with FormCreate, while the window is hidden.
  TForm1(MessageBoxes& boxes, std::vector<std::string> arguments, QWidget* parent = nullptr);

  // Controls, in the window's declaration order.
  TFileListBox* lstOrgFile;
  TFileListBox* lstNailFile;
  QLineEdit* txtOrgDir;
  QComboBox* cmbSetting;
  QLineEdit* txtNailDir;
  QLineEdit* txtBefore;
  QPushButton* btnAllFile;
  QPushButton* btnOrgDir;
  QPushButton* btnNailDir;
  QLineEdit* txtSizeY;
  QPushButton* btnEnd;
  QPushButton* btnCreateNail;
  QStatusBar* StatusBar1;
  QMenuBar* MainMenu1;
  QMenu* File1;
  QAction* Exit1;
  QLabel* Label2;
  QGroupBox* GroupBox1;
  QGroupBox* GroupBox2;
  QGroupBox* GroupBox3;
  QMenu* Help1;
  QAction* About1;
  TFolderDialog FolderDialog1{this};
  QLabel* Label1;
  QLabel* Label3;
  QLabel* Label4;
  QFrame* Panel1;
  QLabel* imgPrev;
  QLineEdit* txtSizeX;
  TCSpinEdit* SpnQuality;
  QLabel* Label5;
  QAction* Help2;
  // The options menu, between the file and help menus: four checkable items,
  // all unchecked the forerunner's window. Kept in the settings sets.
  QMenu* Option1;
  QAction* Smooth1;      // Lanczos-3 from a reduced decode, colours into sRGB
  QAction* AutoOrient1;  // each thumbnail turned upright by its EXIF orientation
  QAction* Crop1;        // the box filled, the photo's centre cut to it
  QAction* AllFormats1;  // every picture Pixlette reads listed, not only *.JPG
  // The thumbnails' format and the metadata they carry, one item of each
  // submenu checked; JPEG without metadata is the forerunner's file.
  QMenu* Format1;
  QAction* FormatJpeg1;
  QAction* FormatWebp1;
  QAction* FormatAvif1;
  QMenu* Metadata1;
  QAction* MetadataNone1;
  QAction* MetadataKeep1;    // EXIF, XMP, IPTC and profile, GPS position included
  QAction* MetadataPublic1;  // copyright, artist, date taken, camera; never a position
  QAction* SkipErrors1;      // the batch goes on past a file that fails and lists it

  std::string IniFileName;
  std::string ProgramDir;

  // The about box, made hidden once the window is created.
  TForm2* Form2 = nullptr;
  // Hands a document to the desktop's viewer for its type; true when one
  // was started. Tests put a recorder here.
  std::function<bool(const QUrl&)> OpenDocument;
  // imgPrev's picture: the one last loaded by the preview or by the batch.
  PictureFile imgPrevPicture;

  // Handlers.
  void FormCreate();
  void cmbSettingChange();
  void btnAllFileClick();
  void txtOrgDirChange();
  void btnOrgDirClick();
  void lstOrgFileChange();
  void txtNailDirChange();
  void btnNailDirClick();
  void lstNailFileChange();
  void txtSizeXChange();
  void txtSizeYChange();
  void btnCreateNailClick();
  void btnEndClick();
  void Exit1Click();
  void Help2Click();
  void About1Click();
  void Smooth1Click();
  void AutoOrient1Click();
  void Crop1Click();
  void AllFormats1Click();
  void Format1Click();

  // The options menu's items as checked, and checking them from a settings
  // set (nothing redrawn; the originals list's mask follows the fourth
  // item when it changes).
  SetOptions CheckedOptions() const;
  // The drawing the checked items ask for, the one place both the batch and
  // the preview take it from: smooth and fill the box; none checked, the
  // forerunner's drawing.
  DrawOptions CheckedDrawing() const;
  void CheckOptions(const SetOptions& options);

  // Paths dropped from a file manager (absolute, as their bytes), on the
  // destination field or anywhere else: a folder becomes that folder, as
  // "参照" makes it; files open their folder as the originals, exactly those
  // files selected and the first previewed (unit1_drop.cc).
  void DropPaths(const std::vector<std::string>& paths, bool on_destination);

  // Centres the window, frame included, on its screen; while it has not been
  // framed yet, once more as soon as it is (see CentreOnScreen).
  void CentreOnDesktop();

  // Whether "ネール作成" is under way, and asks it to stop: no further photo
  // is started, those under way are finished (unit1_batch.cc).
  bool BatchRunning() const { return batch_running_; }
  void StopBatch();
  // A close of the window during a batch: asks whether to stop it and close
  // once the photos under way are written. False: the window stays open.
  bool CloseDuringBatch();

  // The settings sets (unit1_settings.cc).
  void ListSettingsSets();
  void LoadSettingsSet();
  void SaveSettingsSet();

 private:
  void CreateControls();
  void ConnectHandlers();
  // Connects a signal to a handler, run inside the guard.
  template <class Sender, class Signal>
  void Bind(Sender* sender, Signal signal, void (TForm1::*handler)());
  // Runs a handler: what escapes goes to the error box, except while FormCreate
  // runs, when it ends FormCreate itself.
  void Guarded(void (TForm1::*handler)());
  // Puts a text into a field from code. The field's change handler runs
  // before this returns; during FormCreate a failure there is raised here.
  void Assign(QLineEdit* field, const std::string& text);
  void CheckSizeField(QLineEdit* field, std::optional<SizeFieldReset> (*check)(const std::string&));
  // The preview of a list's clicked file (unit1_preview.cc).
  void ShowPreview(const TFileListBox* list);
  // The preview on screen drawn again, for the options as they now are.
  void RedrawPreview();
  // The chosen format's extension in the name label, and the destination
  // list showing the thumbnails of that format.
  void ShowFormat(const OutputFormat& format);
  // The format menu's items, each with the output format it chooses.
  std::vector<std::pair<QAction*, const OutputFormat*>> FormatItems() const;
  const OutputFormat& CheckedFormat() const;
  MetadataPolicy CheckedMetadata() const;
  // The box a batch ends with: each failed file with its reason, then what
  // became of the rest.
  std::string BatchEndText(const BatchResult& result) const;
  // A folder made the originals folder as "参照" makes it: both fields and
  // both lists.
  void OpenOriginalsFolder(const std::string& folder);
  // Selects exactly the named originals and previews the first (unit1_drop.cc).
  void SelectOriginals(const std::vector<std::string>& names);
  // The file arguments: their folder opened in FormCreate, the files
  // selected once the lists have been read, at the first showing.
  bool TakeFileArguments();
  void SelectStartOriginals();
  void showEvent(QShowEvent* event) override;
  // Takes drops on the window and on every field (unit1_drop.cc).
  void AcceptDrops();

  MessageBoxes& boxes_;
  std::vector<std::string> arguments_;
  bool creating_ = false;
  // The list item of cmbSetting that the user last picked; -1 when none is
  // selected (after a keystroke or a refill).
  int setting_item_ = -1;
  std::exception_ptr pending_;
  // The list whose click drew the preview on screen.
  const TFileListBox* preview_list_ = nullptr;
  // The originals named on the command line, selected at the first showing.
  std::vector<std::string> start_selection_;
  bool shown_ = false;
  // The batch under way: the stop its walk looks at, and a close asked for.
  bool batch_running_ = false;
  std::atomic<bool> stop_batch_{false};
  bool close_after_batch_ = false;
  bool asking_to_close_ = false;
};

}  // namespace pixlette
