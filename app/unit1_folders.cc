// The two "参照" buttons: the folder chooser for either folder field.
#include "app/unit1.h"

#include "browse/file_list.h"

namespace pixlette {

// The chooser opens on the field's folder as the fields and lists take its
// text: a relative one below the start folder, not below whichever folder a
// list last read. A confirmed folder goes into both fields and both lists, also when the
// originals field already held it: the field's own change then does not run,
// so the list is pointed at it here and the destination is set here too.
void TForm1::btnOrgDirClick() {
  FolderDialog1.SetStartDir(ResolveFolderText(txtOrgDir->text().toStdString()));
  FolderDialog1.Caption = "オリジナル画像のあるフォルダを指定してください。";
  if (!FolderDialog1.Execute()) return;
  Assign(txtOrgDir, FolderDialog1.SelectedDir());
  lstOrgFile->ChangePath(FolderDialog1.SelectedDir());
  Assign(txtNailDir, FolderDialog1.SelectedDir());
}

void TForm1::btnNailDirClick() {
  FolderDialog1.SetStartDir(ResolveFolderText(txtNailDir->text().toStdString()));
  FolderDialog1.Caption = "作成先のフォルダを指定してください。";
  if (!FolderDialog1.Execute()) return;
  Assign(txtNailDir, FolderDialog1.SelectedDir());
  lstNailFile->ChangePath(FolderDialog1.SelectedDir());
}

}  // namespace pixlette
