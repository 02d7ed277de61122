// The two "参照" buttons: the folder chooser for either folder field.
#include "app/unit1.h"

namespace pixlette {

// A confirmed folder goes into both fields and both lists, also when the
// originals field already held it: the field's own change then does not run,
// so the list is pointed at it here and the destination is set here too.
void TForm1::btnOrgDirClick() {
  FolderDialog1.SetStartDir(txtOrgDir->text().toStdString());
  FolderDialog1.Caption = "オリジナル画像のあるフォルダを指定してください。";
  if (!FolderDialog1.Execute()) return;
  Assign(txtOrgDir, FolderDialog1.SelectedDir());
  lstOrgFile->ChangePath(FolderDialog1.SelectedDir());
  Assign(txtNailDir, FolderDialog1.SelectedDir());
}

void TForm1::btnNailDirClick() {
  FolderDialog1.SetStartDir(txtNailDir->text().toStdString());
  FolderDialog1.Caption = "作成先のフォルダを指定してください。";
  if (!FolderDialog1.Execute()) return;
  Assign(txtNailDir, FolderDialog1.SelectedDir());
  lstNailFile->ChangePath(FolderDialog1.SelectedDir());
}

}  // namespace pixlette
