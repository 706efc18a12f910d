#pragma once

#include <QWidget>

class QZMenuView;

// The pop-up window of a shown menu: holds its view, closes when the user clicks elsewhere and
// deletes itself (and the view) when closed. Shaped to the menu's rounded panel where alpha is
// not blended. Lives on the main thread.
class QZMenuWindow : public QWidget
{
public:
    // Takes the view.
    explicit QZMenuWindow(QZMenuView *view);

    QZMenuView *view() const { return m_view; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QZMenuView *m_view;
};
