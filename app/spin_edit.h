// The quality field: a number field with arrows that keeps its value in
// its range.
#pragma once

#include <QSpinBox>

namespace pixlette {

class TCSpinEdit : public QSpinBox {
  Q_OBJECT
 public:
  explicit TCSpinEdit(QWidget* parent = nullptr);

  // The value, as the settings and the batch read it: when the text is not a
  // number, the text becomes the minimum and the minimum is read; a number
  // outside the range is brought into it.
  int Value();
  // Brings the value into the range.
  void SetValue(int value);

 protected:
  // Digits are taken as they are typed, whatever number they make; a number
  // outside the range is brought into it when the field is left.
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
};

}  // namespace pixlette
