#pragma once
// Sleep and wake of the machine, from logind's PrepareForSleep signal on the system bus.

#include <QDBusConnection>
#include <QObject>

namespace desktop {

class PowerEvents : public QObject {
    Q_OBJECT
public:
    // The system bus's logind; another connection can stand in (tests).
    static PowerEvents& shared();
    explicit PowerEvents(QDBusConnection bus, QObject* parent = nullptr);
    bool isConnected() const { return m_connected; }

signals:
    void willSleep();
    void didWake();

private slots:
    void prepareForSleep(bool start);

private:
    bool m_connected = false;
};

} // namespace desktop
