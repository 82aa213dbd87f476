#pragma once
// An anchor for the sharing picker in views that only hold a flag: set `isPresented` and, at the
// next turn of the event loop, the Share menu for `sharingItems` pops up at the anchor; when a
// service is chosen or the menu is dismissed the flag goes back to false.
//
//   auto* picker = new SharingsPicker(toolbar);
//   picker->sharingItems = {item};
//   picker->setPresented(true);

#include <QList>
#include <QPointer>
#include <QWidget>

class PasteItem;
class QMenu;

class SharingsPicker : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented WRITE setPresented NOTIFY isPresentedChanged)
public:
    explicit SharingsPicker(QWidget* parent = nullptr);

    QList<PasteItem*> sharingItems;

    bool isPresented() const { return m_presented; }
    // true asks for a picker (every time it is set); false does nothing by itself.
    void setPresented(bool presented);

    // The picker on screen, if any, and how many were made.
    QMenu* currentPicker() const { return m_picker; }
    int pickerCount() const { return m_pickers; }

signals:
    void isPresentedChanged(bool presented);

private:
    void present(int request);
    void pickerDidFinish(int request);

    bool m_presented = false;
    QPointer<QMenu> m_picker;
    int m_pickers = 0;
    int m_request = 0;
};
