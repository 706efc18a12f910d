#pragma once

#include <QString>

#include <memory>

class MouseClickCustomColorButton;
class MouseClickEntity;
class MouseClickMultImageButton;
class QColor;
class QDialog;
class QWidget;

// What both settings pages do with their four click-colour swatches: store the choice, mark
// its swatch, dim them while click rings are off, and run the colour panel for the user's own
// colour. Main thread only.
namespace MouseClickSwatches {

struct Swatches
{
    MouseClickMultImageButton *red = nullptr;
    MouseClickMultImageButton *blue = nullptr;
    MouseClickMultImageButton *yellow = nullptr;
    MouseClickCustomColorButton *userDefine = nullptr;
};

// Stores the fixed colour of the identifier (red, blue or yellow) and marks its swatch; the
// stored custom colour stays.
void chooseFixedColor(const Swatches &swatches, const QString &identifier);
// Runs the colour panel over the owner's window from the stored custom colour (red when the
// choice is not custom). OK or the panel's close button applies the colour shown; Cancel
// changes nothing.
void chooseUserColor(const Swatches &swatches, QWidget *owner);
// Shows the colour on the custom swatch, stores it as the choice and as the custom colour.
void applyUserColor(const Swatches &swatches, const QColor &color);
// Marks the swatch of the entity's identifier; an identifier of none of them changes nothing.
void markChosen(const Swatches &swatches, const std::shared_ptr<MouseClickEntity> &entity);
// The swatches dim themselves while disabled.
void setEnabled(const Swatches &swatches, bool enable);

// Runs a chooser modally as a child window of the owner's window (the settings window's modal
// run blocks input to every other window), at the owner's level plus levelAbove once
// levelDelayMs have passed. Answers the dialog's code.
int runChooser(QDialog *panel, QWidget *owner, int levelDelayMs, long long levelAbove);

} // namespace MouseClickSwatches
