// The settings sets: listing, loading and saving the six values of the window
// in the settings file, and the set-name combo box.
#include "app/unit1.h"

namespace pixlette {

void TForm1::ListSettingsSets() {}

void TForm1::LoadSettingsSet() {}

void TForm1::SaveSettingsSet() {}

void TForm1::cmbSettingChange() { LoadSettingsSet(); }

}  // namespace pixlette
