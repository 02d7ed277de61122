// The preview: the clicked file of either list, fitted and centred.
#include <QPixmap>

#include "app/unit1.h"
#include "browse/preview.h"
#include "core/convert.h"
#include "thumbnail/make_thumbnail.h"

namespace pixlette {

void TForm1::lstOrgFileChange() { ShowPreview(lstOrgFile); }

void TForm1::lstNailFileChange() { ShowPreview(lstNailFile); }

// The file is loaded afresh at every click: nothing is cached. Only the file's
// bytes are kept (as imgPrev's picture); the decode holds a few rows at a time.
void TForm1::ShowPreview(const TFileListBox* list) {
  // A bad size text fails here, before anything changed: a preview on
  // screen stays.
  const int32_t max_width = StrToInt(txtSizeX->text().toStdString());
  const int32_t max_height = StrToInt(txtSizeY->text().toStdString());
  imgPrev->hide();
  if (list->FocusedFilePath().empty()) return;
  imgPrevPicture = PictureFile::Load(list->FocusedFilePath());
  if (imgPrevPicture.Width() == 0 || imgPrevPicture.Height() == 0) return;
  // The thumbnail's own size and pixels (a side never below 1 pixel).
  const ThumbSize size =
      FitThumbnailToBox(max_width, max_height, imgPrevPicture.Width(), imgPrevPicture.Height());
  imgPrev->setPixmap(QPixmap::fromImage(DrawPreview(imgPrevPicture, size)));
  imgPrev->setGeometry(PreviewRect(size));
  imgPrev->show();
}

}  // namespace pixlette
