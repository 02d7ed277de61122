#include "app/spin_edit.h"

#include <QLineEdit>
#include <algorithm>

#include "core/convert.h"
#include "core/errors.h"

namespace pixlette {
namespace {

bool AllDigits(const QString& text) {
  return !text.isEmpty() &&
         std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

TCSpinEdit::TCSpinEdit(QWidget* parent) : QSpinBox(parent) {
  setRange(1, 100);
  setSingleStep(1);
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  setKeyboardTracking(false);
}

QValidator::State TCSpinEdit::validate(QString& input, int& pos) const {
  // QSpinBox refuses the keystroke that would pass the maximum ("150" stays
  // "15"): a run of digits is kept as typed, and fixup() brings it into range.
  if (!AllDigits(input)) return QSpinBox::validate(input, pos);
  bool ok = false;
  const int value = input.toInt(&ok);
  return ok && value >= minimum() && value <= maximum() ? QValidator::Acceptable
                                                        : QValidator::Intermediate;
}

void TCSpinEdit::fixup(QString& input) const {
  if (!AllDigits(input)) return QSpinBox::fixup(input);
  bool ok = false;
  const int value = input.toInt(&ok);  // too many digits for an int: above the maximum
  input = textFromValue(ok ? std::clamp(value, minimum(), maximum()) : maximum());
}

int TCSpinEdit::Value() {
  // QSpinBox::value() would still answer the last valid value while the text
  // is empty or half typed, so the text itself decides.
  int value;
  try {
    value = StrToInt(cleanText().toStdString());
  } catch (const EConvertError&) {
    value = minimum();
  }
  value = std::clamp(value, minimum(), maximum());
  setValue(value);
  lineEdit()->setText(textFromValue(value));
  return value;
}

void TCSpinEdit::SetValue(int value) { setValue(std::clamp(value, minimum(), maximum())); }

}  // namespace pixlette
