// The settings sets: the six values of the window, and its options menu, kept as named sections of
// the settings file, listed into the combo box, loaded by name and saved
// after each batch.
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <string>
#include <utility>
#include <vector>

#include "app/unit1.h"
#include "core/convert.h"
#include "core/errors.h"
#include "core/paths.h"
#include "settings/ini_file.h"
#include "settings/settings_set.h"

namespace pixlette {
namespace {

std::string Text(const QLineEdit* field) { return field->text().toStdString(); }

// A list item's text is read through a buffer of kSetNameBufferSize bytes.
std::string CutSetName(std::string name) {
  if (name.size() >= kSetNameBufferSize) name.resize(kSetNameBufferSize - 1);
  return name;
}

std::string OrDefaultSetName(std::string name) {
  return name.empty() ? std::string(kDefaultSetName) : std::move(name);
}

}  // namespace

// Refills the list with the file's sections, in file order. The combo box's
// text stays as it was, and no list item is selected afterwards.
void TForm1::ListSettingsSets() {
  const std::vector<std::string> names = TIniFile(IniFileName).ReadSections();
  const QString text = cmbSetting->currentText();
  {
    // Only the user's picks and keystrokes are changes of the set name.
    const QSignalBlocker quiet(cmbSetting);
    const QSignalBlocker quiet_edit(cmbSetting->lineEdit());
    cmbSetting->setUpdatesEnabled(false);
    cmbSetting->clear();
    for (const std::string& name : names) cmbSetting->addItem(QString::fromStdString(name));
    cmbSetting->setCurrentIndex(-1);
    cmbSetting->setEditText(text);
    cmbSetting->setUpdatesEnabled(true);
  }
  setting_item_ = -1;
}

// Puts the values of the set named by the selected list item (or of the
// default set) into the fields, each read with the field's content as its
// default. The folders go first: the originals folder's change copies it into
// the destination, which is then read with that copy as its default.
void TForm1::LoadSettingsSet() {
  const TIniFile ini(IniFileName);
  const std::string set = OrDefaultSetName(
      setting_item_ >= 0 ? CutSetName(cmbSetting->itemText(setting_item_).toStdString()) : "");
  for (auto [field, key] : {std::pair{txtOrgDir, kOrgDirKey}, std::pair{txtNailDir, kNailDirKey},
                            std::pair{txtBefore, kBeforeKey}}) {
    Assign(field, ini.ReadString(set, key, Text(field)));
  }
  const std::string quality = ini.ReadString(set, kQualityKey, std::to_string(SpnQuality->Value()));
  SpnQuality->SetValue(StrToInt(quality));
  Assign(txtSizeX, ini.ReadString(set, kSizeXKey, Text(txtSizeX)));
  Assign(txtSizeY, ini.ReadString(set, kSizeYKey, Text(txtSizeY)));
  // The options menu: a set without its keys unchecks every item.
  CheckOptions(ReadSetOptions(ini, set));
}

// Writes the six values into the set that the combo box names (or the
// default set) in one go, then lists the sets again. No load follows.
void TForm1::SaveSettingsSet() {
  // A settings file in the user's configuration folder may be the first
  // thing there; a folder that cannot be made is a file that cannot be written.
  try {
    MakeSettingsFolder(IniFileName);
  } catch (const EInOutError&) {
    throw Exception(IniFileName + " に書き込めません");
  }
  TIniFile ini(IniFileName);
  const std::string set = OrDefaultSetName(cmbSetting->currentText().toStdString());
  std::vector<std::pair<std::string, std::string>> values = {
      {kOrgDirKey, Text(txtOrgDir)},
      {kNailDirKey, Text(txtNailDir)},
      {kBeforeKey, Text(txtBefore)},
      {kQualityKey, std::to_string(SpnQuality->Value())},
      {kSizeXKey, Text(txtSizeX)},
      {kSizeYKey, Text(txtSizeY)}};
  // After the six, the checked items; with none checked (and none kept
  // before) no key more, so that the forerunner's file stays as it was.
  for (auto& option : SetOptionValues(ini, set, CheckedOptions())) {
    values.push_back(std::move(option));
  }
  ini.WriteStrings(set, values);
  ListSettingsSets();
}

void TForm1::cmbSettingChange() { LoadSettingsSet(); }

}  // namespace pixlette
