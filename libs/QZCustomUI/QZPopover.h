#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

// A rounded pop-over with an arrow that points at a rectangle of a view and holds one content
// view (a menu's view, a panel of choices). One is shared by the application (sharedPopover);
// more may be made. A transient pop-over (the default) closes when the user clicks elsewhere;
// a non-transient one (the hover tips) stays until close. Lives on the main thread.
class QZPopover : public QObject
{
public:
    // The side of the rectangle the pop-over opens on, as the desktop the system was made for
    // names them (y up there): 0 left, 1 below, 2 right, 3 above.
    enum Edge { MinXEdge = 0, MinYEdge = 1, MaxXEdge = 2, MaxYEdge = 3 };

    static QZPopover &sharedPopover();

    QZPopover();
    ~QZPopover() override;

    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setTransient(bool transient) { m_transient = transient; }
    bool isTransient() const { return m_transient; }

    // Closes what is shown, takes the content (it is deleted when the pop-over closes) and shows
    // it next to rect (in the view's coordinates) on the preferred edge, or on the opposite edge
    // when the screen has no room there.
    void showContentView_relativeToRect_ofView_preferredEdge(
        QWidget *content, const QRect &rect, QWidget *view, int preferredEdge);
    void close();

    bool isShown() const;
    QWidget *contentView() const;
    // The window that holds the content while shown; nullptr otherwise.
    QWidget *popoverWindow() const { return m_window.data(); }
    // The edge the arrow points from, after any flip.
    int shownEdge() const { return m_shownEdge; }

private:
    QColor m_backgroundColor = QColor(74, 74, 74);
    bool m_transient = true;
    QPointer<QWidget> m_window;
    int m_shownEdge = MinYEdge;
};
