#include "Quillmar/Panel/SharingsPicker.h"

#include "Quillmar/Browser/ItemSharing.h"

#include <QMenu>
#include <QTimer>

SharingsPicker::SharingsPicker(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SharingsPicker"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SharingsPicker::setPresented(bool presented) {
    const bool changed = m_presented != presented;
    m_presented = presented;
    if (changed) emit isPresentedChanged(presented);
    if (!presented) return;
    // After the current update, as a view shows it; each request gets a picker of its own.
    const int request = ++m_request;
    QTimer::singleShot(0, this, [this, request] { present(request); });
}

void SharingsPicker::present(int request) {
    if (!m_presented || request != m_request) return;
    QMenu* menu = makeShareMenu(sharingItems, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    ++m_pickers;
    m_picker = menu;
    // A choice and a dismissal both end the picker; the choice's action runs first.
    connect(menu, &QMenu::aboutToHide, this, [this, request] {
        QTimer::singleShot(0, this, [this, request] { pickerDidFinish(request); });
    });
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void SharingsPicker::pickerDidFinish(int request) {
    if (request != m_request) return; // a newer request is on its way
    if (m_presented) {
        m_presented = false;
        emit isPresentedChanged(false);
    }
}
