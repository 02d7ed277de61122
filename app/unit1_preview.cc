// The preview: the clicked file of either list, drawn as its thumbnail will
// be, centred.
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
  preview_list_ = list;
  const std::string path = list->FocusedFilePath();
  if (path.empty()) return;
  imgPrevPicture = PictureFile::Load(path, RealDisk(), nullptr,
                                     WindowReading(path, AllFormats1->isChecked()));
  if (imgPrevPicture.Width() == 0 || imgPrevPicture.Height() == 0) return;
  // The thumbnail's own size and pixels, with the options as checked.
  const DrawOptions draw = CheckedDrawing();
  // Drawn at the screen's device pixels, its size in pixels the thumbnail's.
  const QImage image = DrawPreview(imgPrevPicture, {max_width, max_height},
                                   AutoOrient1->isChecked(), draw, imgPrev->devicePixelRatioF());
  const ThumbSize size = image.devicePixelRatio() == 1
                             ? ThumbSize{image.width(), image.height()}
                             : ThumbnailSizeOf(imgPrevPicture, {max_width, max_height},
                                               AutoOrient1->isChecked(), draw);
  imgPrev->setPixmap(QPixmap::fromImage(image));
  imgPrev->setGeometry(PreviewRect(size));
  imgPrev->show();
}

// Only a preview on screen is drawn again: one that a batch or a failed load
// hid stays hidden until the next click.
void TForm1::RedrawPreview() {
  if (preview_list_ && !imgPrev->isHidden()) ShowPreview(preview_list_);
}

}  // namespace pixlette
