// kv73ctl serve end to end: a real mosquitto on a loopback port, a subscriber
// (mosquitto_sub) that records every message with its retained flag, and the
// agent polling kv73-sim on a pseudo-terminal.

#include "kv73ctl/Mqtt_Cliente.h"
#include "tests/soporte/Simulador.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString Kv73ctl = QStringLiteral(KV73CTL);

int Puerto_Libre() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Waits until `listo` holds, letting the event loop run; false after `ms`.
bool Espera(const std::function<bool()> &listo, int ms) {
    QElapsedTimer reloj;
    reloj.start();
    while (!listo()) {
        if (reloj.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// A mosquitto of the test's own, stopped with it. With `usuario`, only that
// user and password are let in.
class Broker {
  public:
    explicit Broker(const QString &usuario = {}, const QString &clave = {})
        : puerto_(Puerto_Libre()) {
        QString config = QStringLiteral("listener %1 127.0.0.1\npersistence false\n").arg(puerto_);
        if (usuario.isEmpty()) {
            config += QStringLiteral("allow_anonymous true\n");
        } else {
            const QString claves = dir_.filePath(QStringLiteral("passwords"));
            QProcess::execute(QStringLiteral("mosquitto_passwd"),
                              {QStringLiteral("-b"), QStringLiteral("-c"), claves, usuario, clave});
            // Started as root, mosquitto reads it as its own user.
            QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ReadOther |
                                                   QFile::ExeOther);
            QFile::setPermissions(claves, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
            config += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(claves);
        }
        QFile f(dir_.filePath(QStringLiteral("mosquitto.conf")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(config.toUtf8());
        f.close();
        Arranca();
    }
    ~Broker() { Detiene(); }

    void Arranca() {
        proceso_.setProcessChannelMode(QProcess::MergedChannels);
        proceso_.start(QStringLiteral("/usr/sbin/mosquitto"),
                       {QStringLiteral("-c"), dir_.filePath(QStringLiteral("mosquitto.conf"))});
        ASSERT_TRUE(proceso_.waitForStarted(5000)) << "mosquitto did not start";
        const bool escucha = Espera(
            [this] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(puerto_));
                return s.waitForConnected(100);
            },
            5000);
        ASSERT_TRUE(escucha) << proceso_.readAll().toStdString();
    }
    void Detiene() {
        if (proceso_.state() == QProcess::NotRunning)
            return;
        proceso_.kill();
        proceso_.waitForFinished(5000);
    }
    int Puerto() const { return puerto_; }
    QString Url(const QString &usuario = {}) const {
        return QStringLiteral("mqtt://") + usuario + QStringLiteral("127.0.0.1:%1").arg(puerto_);
    }

  private:
    QTemporaryDir dir_;
    int puerto_;
    QProcess proceso_;
};

struct Mensaje {
    bool retenido;
    QString tema;
    QByteArray datos;
    QJsonObject Json() const { return QJsonDocument::fromJson(datos).object(); }
};

// mosquitto_sub on every topic of the agent and of Home Assistant.
class Suscriptor {
  public:
    explicit Suscriptor(const Broker &b) {
        proceso_.start(QStringLiteral("mosquitto_sub"),
                       {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                        QString::number(b.Puerto()), QStringLiteral("-q"), QStringLiteral("1"),
                        // MQTT 5, so that a live message keeps its retained flag.
                        QStringLiteral("-V"), QStringLiteral("mqttv5"),
                        QStringLiteral("--retain-as-published"), QStringLiteral("-F"),
                        QStringLiteral("%r %t %p"), QStringLiteral("-t"), QStringLiteral("kv73/#"),
                        QStringLiteral("-t"), QStringLiteral("homeassistant/#")});
        EXPECT_TRUE(proceso_.waitForStarted(5000));
        // Subscribed once it has had a moment; a retained message proves it.
        QThread::msleep(300);
    }
    ~Suscriptor() {
        proceso_.kill();
        proceso_.waitForFinished(5000);
    }
    const QList<Mensaje> &Mensajes() {
        proceso_.waitForReadyRead(0);
        while (proceso_.canReadLine()) {
            const QByteArray linea = proceso_.readLine().trimmed();
            const QList<QByteArray> partes = linea.split(' ');
            if (partes.size() < 3)
                continue;
            mensajes_.append({partes[0] == "1", QString::fromUtf8(partes[1]),
                              linea.mid(partes[0].size() + partes[1].size() + 2)});
        }
        return mensajes_;
    }
    QList<Mensaje> De(const QString &tema) {
        QList<Mensaje> r;
        for (const Mensaje &m : Mensajes())
            if (m.tema == tema)
                r.append(m);
        return r;
    }
    // Waits for a message on `tema` with `datos` (any, when empty) after the
    // first `desde` messages.
    bool Espera_Mensaje(const QString &tema, const QByteArray &datos, int ms, int desde = 0) {
        return Espera(
            [&] {
                const QList<Mensaje> &todos = Mensajes();
                for (qsizetype k = desde; k < todos.size(); ++k)
                    if (todos[k].tema == tema && (datos.isEmpty() || todos[k].datos == datos))
                        return true;
                return false;
            },
            ms);
    }
    int Cuenta() { return static_cast<int>(Mensajes().size()); }

  private:
    QProcess proceso_;
    QList<Mensaje> mensajes_;
};

// kv73ctl serve with a fast tick, ended by the test.
class Agente {
  public:
    Agente(const QString &dispositivo, const QStringList &argumentos,
           const QStringList &entorno = {}) {
        auto variables = QProcessEnvironment::systemEnvironment();
        variables.insert(QStringLiteral("KV73_TICK_MS"), QStringLiteral("20"));
        for (const QString &v : entorno)
            variables.insert(v.section(QLatin1Char('='), 0, 0), v.section(QLatin1Char('='), 1));
        proceso_.setProcessEnvironment(variables);
        proceso_.start(
            Kv73ctl, QStringList{QStringLiteral("--device"), dispositivo, QStringLiteral("serve")} +
                         argumentos);
        EXPECT_TRUE(proceso_.waitForStarted(5000));
    }
    ~Agente() {
        proceso_.kill();
        proceso_.waitForFinished(5000);
    }
    // SIGTERM, and its exit status (-1 when it did not end normally in time).
    int Termina() {
        ::kill(static_cast<pid_t>(proceso_.processId()), SIGTERM);
        if (!proceso_.waitForFinished(10000))
            return -1;
        return proceso_.exitStatus() == QProcess::NormalExit ? proceso_.exitCode() : -1;
    }
    QProcess &Proceso() { return proceso_; }
    QString Errores() { return QString::fromUtf8(proceso_.readAllStandardError()); }

  private:
    QProcess proceso_;
};

const QStringList Sondas_Rotas = {QStringLiteral("--probe-fault"), QStringLiteral("2:-11"),
                                  QStringLiteral("--probe-fault"), QStringLiteral("4:231")};

void Revisa_Estado(const QJsonObject &o) {
    static const QRegularExpression iso(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"));
    EXPECT_TRUE(iso.match(o[QStringLiteral("time")].toString()).hasMatch());
    EXPECT_EQ(o[QStringLiteral("address")].toInt(), 1);
    EXPECT_EQ(o[QStringLiteral("status")].toString(), QStringLiteral("ok"));
    const QJsonArray t = o[QStringLiteral("temperatures")].toArray();
    ASSERT_EQ(t.size(), 4);
    EXPECT_TRUE(t[0].isDouble());
    EXPECT_NEAR(t[0].toDouble(), 65, 2);
    EXPECT_TRUE(t[1].isNull()) << "a shorted probe has no temperature";
    EXPECT_TRUE(t[3].isNull()) << "an open probe has no temperature";
    EXPECT_EQ(o[QStringLiteral("probe_faults")].toArray(),
              (QJsonArray{QJsonValue::Null, QStringLiteral("short"), QJsonValue::Null,
                          QStringLiteral("open")}));
    EXPECT_EQ(o[QStringLiteral("maxima")].toArray().size(), 4);
    const QJsonObject luces = o[QStringLiteral("lamps")].toObject();
    EXPECT_EQ(luces.size(), 11);
    EXPECT_EQ(luces[QStringLiteral("Fault")].toString(), QStringLiteral("blink"));
}

void Revisa_Discovery(Suscriptor &sub) {
    int sensores = 0, binarios = 0;
    for (const Mensaje &m : sub.Mensajes()) {
        if (!m.tema.startsWith(QLatin1String("homeassistant/")))
            continue;
        SCOPED_TRACE(m.tema.toStdString());
        EXPECT_TRUE(m.retenido);
        EXPECT_TRUE(m.tema.endsWith(QLatin1String("/config")));
        const QJsonObject c = m.Json();
        EXPECT_EQ(c[QStringLiteral("state_topic")].toString(), QStringLiteral("kv73/1/state"));
        EXPECT_FALSE(c[QStringLiteral("unique_id")].toString().isEmpty());
        EXPECT_TRUE(
            c[QStringLiteral("value_template")].toString().contains(QLatin1String("value_json")));
        const QJsonObject dispositivo = c[QStringLiteral("device")].toObject();
        for (const char *clave : {"identifiers", "name", "manufacturer", "model"})
            EXPECT_TRUE(dispositivo.contains(QLatin1String(clave))) << clave;
        const QJsonArray disponible = c[QStringLiteral("availability")].toArray();
        ASSERT_EQ(disponible.size(), 2);
        EXPECT_EQ(disponible[0].toObject()[QStringLiteral("topic")].toString(),
                  QStringLiteral("kv73/1/availability"));
        EXPECT_EQ(disponible[1].toObject()[QStringLiteral("topic")].toString(),
                  QStringLiteral("kv73/agent"));
        if (m.tema.startsWith(QLatin1String("homeassistant/sensor/"))) {
            ++sensores;
            EXPECT_EQ(c[QStringLiteral("unit_of_measurement")].toString(), QStringLiteral("°C"));
            EXPECT_EQ(c[QStringLiteral("device_class")].toString(), QStringLiteral("temperature"));
        } else if (m.tema.startsWith(QLatin1String("homeassistant/binary_sensor/"))) {
            ++binarios;
            EXPECT_EQ(c[QStringLiteral("payload_on")].toString(), QStringLiteral("ON"));
            EXPECT_EQ(c[QStringLiteral("payload_off")].toString(), QStringLiteral("OFF"));
        }
    }
    EXPECT_EQ(sensores, 8) << "four probes and four maxima";
    EXPECT_EQ(binarios, 11) << "one a lamp";
}

} // namespace

// What a running agent publishes, and what it leaves behind after SIGTERM.
TEST(Serve, PublishesStatesAvailabilityAndDiscoveryAndSaysOfflineOnSigterm) {
    Simulador sim(Sondas_Rotas);
    ASSERT_TRUE(sim.Listo());
    Broker broker;
    Suscriptor sub(broker);
    Agente agente(sim.Enlace(),
                  {QStringLiteral("--mqtt"), broker.Url(), QStringLiteral("--ha-discovery"),
                   QStringLiteral("--interval"), QStringLiteral("50")});
    ASSERT_TRUE(Espera([&] { return sub.De(QStringLiteral("kv73/1/state")).size() >= 3; }, 10000))
        << agente.Errores().toStdString();
    for (const Mensaje &m : sub.De(QStringLiteral("kv73/1/state"))) {
        SCOPED_TRACE(m.datos.toStdString());
        EXPECT_FALSE(m.retenido);
        Revisa_Estado(m.Json());
    }
    const QList<Mensaje> agente_en_linea = sub.De(QStringLiteral("kv73/agent"));
    ASSERT_FALSE(agente_en_linea.isEmpty());
    EXPECT_EQ(agente_en_linea.first().datos, "online");
    EXPECT_TRUE(agente_en_linea.first().retenido);
    ASSERT_TRUE(sub.Espera_Mensaje(QStringLiteral("kv73/1/availability"), "online", 5000));
    EXPECT_TRUE(sub.De(QStringLiteral("kv73/1/availability")).first().retenido);
    const QList<Mensaje> eventos = sub.De(QStringLiteral("kv73/1/event"));
    ASSERT_FALSE(eventos.isEmpty()) << "the link came up";
    EXPECT_EQ(eventos.first().Json()[QStringLiteral("kind")].toString(), QStringLiteral("link"));
    EXPECT_EQ(eventos.first().Json()[QStringLiteral("what")].toString(), QStringLiteral("up"));
    Revisa_Discovery(sub);

    EXPECT_EQ(agente.Termina(), 0) << agente.Errores().toStdString();
    EXPECT_TRUE(sub.Espera_Mensaje(QStringLiteral("kv73/1/availability"), "offline", 5000));
    EXPECT_TRUE(sub.Espera_Mensaje(QStringLiteral("kv73/agent"), "offline", 5000));
    // A subscriber that comes later finds them retained.
    Suscriptor despues(broker);
    EXPECT_TRUE(despues.Espera_Mensaje(QStringLiteral("kv73/agent"), "offline", 5000));
    EXPECT_TRUE(despues.Espera_Mensaje(QStringLiteral("kv73/1/availability"), "offline", 5000));
    EXPECT_TRUE(despues.Mensajes().first().retenido);
}

// An agent that dies without a word leaves its last will.
TEST(Serve, LastWillSaysOfflineWhenTheAgentIsKilled) {
    Simulador sim;
    ASSERT_TRUE(sim.Listo());
    Broker broker;
    Suscriptor sub(broker);
    Agente agente(sim.Enlace(), {QStringLiteral("--mqtt"), broker.Url()});
    ASSERT_TRUE(sub.Espera_Mensaje(QStringLiteral("kv73/agent"), "online", 10000));
    const int antes = sub.Cuenta();
    agente.Proceso().kill();
    EXPECT_TRUE(sub.Espera_Mensaje(QStringLiteral("kv73/agent"), "offline", 5000, antes));
}

namespace {

// kv73-sim as a process of the test's own, so that SIGSTOP makes its relays
// fall silent and SIGCONT brings them back.
class Sim_Pausable {
  public:
    explicit Sim_Pausable(const QStringList &opciones = {}) {
        proceso_.start(QStringLiteral(KV73_SIM),
                       QStringList{QStringLiteral("--link"), Enlace()} + opciones);
        EXPECT_TRUE(proceso_.waitForStarted(5000));
        // It prints one line once its relay listens on the terminal.
        EXPECT_TRUE(proceso_.waitForReadyRead(5000));
    }
    ~Sim_Pausable() {
        Reanuda();
        proceso_.terminate();
        proceso_.waitForFinished(5000);
    }
    QString Enlace() const { return dir_.filePath(QStringLiteral("relay")); }
    void Pausa() { ::kill(static_cast<pid_t>(proceso_.processId()), SIGSTOP); }
    void Reanuda() { ::kill(static_cast<pid_t>(proceso_.processId()), SIGCONT); }

  private:
    QTemporaryDir dir_;
    QProcess proceso_;
};

// A TCP pass-through in front of the broker that the test can close: a broker
// restarted behind it is reached by the agent only once the test's subscriber
// is there again, so that what the agent kept for the broker is seen arriving.
class Pasarela {
  public:
    explicit Pasarela(int destino) : destino_(destino) {
        servidor_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&servidor_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *c = servidor_.nextPendingConnection())
                Une(c);
        });
    }
    QString Url() const {
        return QStringLiteral("mqtt://127.0.0.1:%1").arg(servidor_.serverPort());
    }
    void Abre(bool abierta) { abierta_ = abierta; }

  private:
    void Une(QTcpSocket *c) {
        QObject::connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
        if (!abierta_) {
            c->abort();
            return;
        }
        auto *b = new QTcpSocket(c);
        b->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(destino_));
        QObject::connect(c, &QTcpSocket::readyRead, b, [c, b] { b->write(c->readAll()); });
        QObject::connect(b, &QTcpSocket::readyRead, c, [c, b] { c->write(b->readAll()); });
        QObject::connect(b, &QTcpSocket::disconnected, c, [c] { c->abort(); });
        QObject::connect(b, &QTcpSocket::errorOccurred, c, [c] { c->abort(); });
    }
    QTcpServer servidor_;
    int destino_;
    bool abierta_ = true;
};

bool Evento_Enlace(const Mensaje &m, const char *que) {
    const QJsonObject o = m.Json();
    return o[QStringLiteral("kind")].toString() == QLatin1String("link") &&
           o[QStringLiteral("what")].toString() == QLatin1String(que);
}

} // namespace

// A relay that stops answering is offline, with its link-down event and "no
// reply" states, and online again once it answers; the other relay polled
// with it never stops.
TEST(Serve, SilentRelayGoesOfflineAndComesBack) {
    Sim_Pausable sim;
    Broker broker;
    Suscriptor sub(broker);
    Agente agente(sim.Enlace(), {QStringLiteral("--mqtt"), broker.Url(),
                                 QStringLiteral("--interval"), QStringLiteral("100")});
    ASSERT_TRUE(sub.Espera_Mensaje(QStringLiteral("kv73/1/availability"), "online", 10000))
        << agente.Errores().toStdString();
    const int antes = sub.Cuenta();
    sim.Pausa();
    // Six seconds at the default interval; this tick and interval are faster.
    ASSERT_TRUE(sub.Espera_Mensaje(QStringLiteral("kv73/1/availability"), "offline", 6000, antes));
    bool sin_respuesta = false, caido = false;
    for (const Mensaje &m : sub.Mensajes().mid(antes)) {
        if (m.tema == QLatin1String("kv73/1/state") &&
            m.Json()[QStringLiteral("status")].toString() == QLatin1String("no reply")) {
            sin_respuesta = true;
            EXPECT_TRUE(m.Json()[QStringLiteral("temperatures")].toArray().at(0).isNull());
        }
        caido = caido || (m.tema == QLatin1String("kv73/1/event") && Evento_Enlace(m, "down"));
    }
    EXPECT_TRUE(sin_respuesta);
    EXPECT_TRUE(caido);
    const int pausado = sub.Cuenta();
    sim.Reanuda();
    EXPECT_TRUE(
        sub.Espera_Mensaje(QStringLiteral("kv73/1/availability"), "online", 10000, pausado));
    EXPECT_TRUE(Espera(
        [&] {
            const auto e = sub.Mensajes().mid(pausado);
            return std::any_of(e.begin(), e.end(), [](const Mensaje &m) {
                return m.tema == QLatin1String("kv73/1/event") && Evento_Enlace(m, "up");
            });
        },
        5000));
    EXPECT_EQ(agente.Termina(), 0);
}

// The broker goes away and comes back while the agent runs: the polls go on,
// the link-down event of a relay that fell silent meanwhile is delivered once
// the broker is back (QoS 1), states resume and the retained topics are there
// again on a broker that forgot them.
TEST(Serve, BrokerRestartedWhileTheAgentRuns) {
    Sim_Pausable sim;
    Broker broker;
    Pasarela pasarela(broker.Puerto());
    Agente agente(sim.Enlace(), {QStringLiteral("--mqtt"), pasarela.Url(),
                                 QStringLiteral("--interval"), QStringLiteral("100")});
    {
        Suscriptor sub(broker);
        ASSERT_TRUE(sub.Espera_Mensaje(QStringLiteral("kv73/1/state"), {}, 10000))
            << agente.Errores().toStdString();
    }
    pasarela.Abre(false);
    broker.Detiene();
    QString errores;
    ASSERT_TRUE(Espera(
        [&] {
            errores += agente.Errores();
            return errores.contains(QLatin1String("lost the MQTT broker"));
        },
        10000))
        << errores.toStdString();
    // The relay falls silent while nobody hears: its event waits in the agent.
    sim.Pausa();
    ASSERT_TRUE(Espera(
        [&] {
            errores += agente.Errores();
            return errores.contains(QLatin1String("address 1: no reply; it is polled on"));
        },
        10000))
        << errores.toStdString();
    broker.Arranca();
    Suscriptor sub(broker);
    pasarela.Abre(true);
    EXPECT_TRUE(Espera(
        [&] {
            const auto e = sub.De(QStringLiteral("kv73/1/event"));
            return std::any_of(e.begin(), e.end(),
                               [](const Mensaje &m) { return Evento_Enlace(m, "down"); });
        },
        30000))
        << (errores + agente.Errores()).toStdString();
    EXPECT_TRUE(sub.Espera_Mensaje(QStringLiteral("kv73/agent"), "online", 5000));
    EXPECT_TRUE(sub.Espera_Mensaje(QStringLiteral("kv73/1/availability"), "offline", 5000));
    const int antes = sub.Cuenta();
    sim.Reanuda();
    EXPECT_TRUE(sub.Espera_Mensaje(QStringLiteral("kv73/1/availability"), "online", 10000, antes));
    errores += agente.Errores();
    EXPECT_TRUE(errores.contains(QLatin1String("connected to the MQTT broker")))
        << errores.toStdString();
    EXPECT_EQ(agente.Termina(), 0);
}

// A broker that refuses the user or password will not change its mind: the
// agent says so and ends at start, before it opens the port. The right
// password, from the environment, lets it in.
TEST(Serve, BrokerThatRefusesThePasswordEndsTheAgentAtStart) {
    Broker broker(QStringLiteral("kv73"), QStringLiteral("right"));
    const QString nada = QStringLiteral("/nonexistent/relay");
    Agente mal(nada, {QStringLiteral("--mqtt"), broker.Url(QStringLiteral("kv73:wrong@"))});
    ASSERT_TRUE(mal.Proceso().waitForFinished(10000));
    EXPECT_EQ(mal.Proceso().exitCode(), 1);
    const QString errores = mal.Errores();
    EXPECT_TRUE(errores.contains(QLatin1String("refused the connection: Connection Refused: not "
                                               "authorised")))
        << errores.toStdString();
    EXPECT_FALSE(errores.contains(nada)) << "the port is not opened";

    Suscriptor sub(broker);
    EXPECT_EQ(sub.Cuenta(), 0) << "the anonymous subscriber is refused too";
    Agente bien(nada, {QStringLiteral("--mqtt"), broker.Url(QStringLiteral("kv73@"))},
                {QStringLiteral("KV73_MQTT_PASSWORD=right")});
    EXPECT_FALSE(bien.Proceso().waitForFinished(2000)) << bien.Errores().toStdString();
    EXPECT_EQ(bien.Termina(), 0);
    EXPECT_FALSE(bien.Errores().contains(QLatin1String("refused")));
}

// What cannot work is refused before the port opens (a port that does not
// exist would say "cannot open" otherwise), with status 1 and the reason.
TEST(Serve, RefusesWhatCannotWorkBeforeOpeningThePort) {
    QTcpServer ocupado;
    ASSERT_TRUE(ocupado.listen(QHostAddress::LocalHost, 0));
    const QString metricas = QStringLiteral("127.0.0.1:%1").arg(ocupado.serverPort());
    const QString nada = QStringLiteral("/nonexistent/relay");
    const struct {
        QStringList argumentos;
        const char *motivo;
    } casos[] = {
        {{}, "serve needs --mqtt URL or --metrics HOST:PORT"},
        {{QStringLiteral("--mqtt"), QStringLiteral("http://broker")}, "give mqtt://"},
        {{QStringLiteral("--mqtt"), QStringLiteral("mqtt://")}, "no broker host"},
        {{QStringLiteral("--mqtt"), QStringLiteral("mqtt://broker:")}, "give a port from 1"},
        {{QStringLiteral("--mqtt"), QStringLiteral("mqtt://broker:70000")}, "give a port from 1"},
        {{QStringLiteral("--mqtt"), QStringLiteral("mqtt://broker/kv73")}, "no path"},
        {{QStringLiteral("--mqtt"), QStringLiteral("mqtt://:secret@broker")}, "needs a user"},
        {{QStringLiteral("--mqtt"), QStringLiteral("mqtt://broker"), QStringLiteral("--topic"),
          QStringLiteral("plant/#")},
         "--topic plant/#"},
        {{QStringLiteral("--mqtt"), QStringLiteral("mqtt://broker"),
          QStringLiteral("--mqtt-cafile"), QStringLiteral("/etc/ssl/certs/ca-certificates.crt")},
         "--mqtt-cafile is for an mqtts:// broker"},
        {{QStringLiteral("--metrics"), metricas}, "cannot serve metrics on"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.argumentos.join(u' ').toStdString());
        const Salida_Programa r = Ejecuta(
            Kv73ctl,
            QStringList{QStringLiteral("--device"), nada, QStringLiteral("serve")} + c.argumentos);
        EXPECT_EQ(r.estado, 1);
        EXPECT_TRUE(r.errores.contains(QLatin1String(c.motivo))) << r.errores.toStdString();
        EXPECT_FALSE(r.errores.contains(QLatin1String("cannot open"))) << r.errores.toStdString();
    }
}

TEST(Serve, ReadsTheBrokerUrl) {
    qputenv("KV73_MQTT_PASSWORD", "from-env");
    QString error;
    auto u = Analiza_Url_Mqtt(QStringLiteral("mqtts://plant%40site:p%3Ass@broker.lan"), &error);
    ASSERT_TRUE(u) << error.toStdString();
    EXPECT_TRUE(u->tls);
    EXPECT_EQ(u->puerto, 8883);
    EXPECT_EQ(u->usuario, QStringLiteral("plant@site"));
    EXPECT_EQ(u->clave, QStringLiteral("p:ss")) << "the URL's password before the environment's";
    u = Analiza_Url_Mqtt(QStringLiteral("mqtt://agent@[::1]:1884"), &error);
    ASSERT_TRUE(u) << error.toStdString();
    EXPECT_FALSE(u->tls);
    EXPECT_EQ(u->host, QStringLiteral("::1"));
    EXPECT_EQ(u->puerto, 1884);
    EXPECT_EQ(u->clave, QStringLiteral("from-env"));
    u = Analiza_Url_Mqtt(QStringLiteral("mqtt://broker"), &error);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->puerto, 1883);
    EXPECT_TRUE(u->usuario.isEmpty());
    qunsetenv("KV73_MQTT_PASSWORD");
    EXPECT_TRUE(Prefijo_Valido(QStringLiteral("plant/north")));
    for (const char *malo : {"", "a//b", "/a", "a/", "a/+", "#"})
        EXPECT_FALSE(Prefijo_Valido(QLatin1String(malo))) << malo;
}

// A lamp that changes is an event on the relay's event topic, as the journal
// keeps it: here L1 lights when its setpoint is set below the probes.
TEST(Serve, LampChangeIsPublishedAsAnEvent) {
    Simulador sim({QStringLiteral("--tcp"), QStringLiteral("0")});
    ASSERT_TRUE(sim.Listo());
    Broker broker;
    Suscriptor sub(broker);
    Agente agente(sim.Enlace(), {QStringLiteral("--mqtt"), broker.Url(),
                                 QStringLiteral("--interval"), QStringLiteral("50")});
    ASSERT_TRUE(sub.Espera_Mensaje(QStringLiteral("kv73/1/state"), {}, 10000))
        << agente.Errores().toStdString();
    const Salida_Programa r = Ejecuta(Kv73ctl,
                                      {QStringLiteral("--device"), sim.Dispositivo_Tcp(),
                                       QStringLiteral("set"), QStringLiteral("L1=20")},
                                      {QStringLiteral("KV73_TICK_MS=20")});
    ASSERT_EQ(r.estado, 0) << r.errores.toStdString();
    ASSERT_TRUE(Espera(
        [&] {
            const auto e = sub.De(QStringLiteral("kv73/1/event"));
            return std::any_of(e.begin(), e.end(), [](const Mensaje &m) {
                return m.Json()[QStringLiteral("kind")].toString() == QLatin1String("lamp") &&
                       m.Json()[QStringLiteral("what")].toString() == QLatin1String("L1");
            });
        },
        10000));
    for (const Mensaje &m : sub.De(QStringLiteral("kv73/1/event"))) {
        const QJsonObject o = m.Json();
        if (o[QStringLiteral("what")].toString() != QLatin1String("L1"))
            continue;
        EXPECT_EQ(o.keys(), (QStringList{"address", "after", "before", "device", "kind", "source",
                                         "time", "value", "what"}));
        EXPECT_EQ(o[QStringLiteral("address")].toInt(), 1);
        EXPECT_EQ(o[QStringLiteral("device")].toString(), sim.Enlace());
        EXPECT_EQ(o[QStringLiteral("before")].toString(), QStringLiteral("off"));
        EXPECT_NE(o[QStringLiteral("value")].toString(), QStringLiteral("off"));
        EXPECT_TRUE(o[QStringLiteral("source")].toString().contains(QLatin1String("serve")));
    }
    EXPECT_EQ(agente.Termina(), 0);
}

// A port that will not open does not end the agent: it says so once, publishes
// its relays as not answering, and ends cleanly on SIGTERM.
TEST(Serve, PortThatWillNotOpenIsTriedAgainWithoutEnding) {
    Broker broker;
    Suscriptor sub(broker);
    Agente agente(QStringLiteral("/nonexistent/relay"),
                  {QStringLiteral("--mqtt"), broker.Url(), QStringLiteral("--address"),
                   QStringLiteral("1,5"), QStringLiteral("--interval"), QStringLiteral("50")});
    ASSERT_TRUE(sub.Espera_Mensaje(QStringLiteral("kv73/5/availability"), "offline", 10000))
        << agente.Errores().toStdString();
    ASSERT_TRUE(Espera([&] { return sub.De(QStringLiteral("kv73/1/state")).size() >= 5; }, 10000));
    EXPECT_EQ(sub.De(QStringLiteral("kv73/1/state")).last().Json()[QStringLiteral("status")],
              QStringLiteral("no reply"));
    EXPECT_EQ(agente.Termina(), 0);
    const QString errores = agente.Errores();
    EXPECT_EQ(errores.count(QLatin1String("cannot open /nonexistent/relay")), 1)
        << errores.toStdString();
}
