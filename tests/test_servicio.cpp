// kv73ctl serve end to end: a real mosquitto on a loopback port, a subscriber
// (mosquitto_sub) that records every message with its retained flag, and the
// agent polling kv73-sim on a pseudo-terminal.

#include "kv73ctl/Mqtt_Cliente.h"
#include "tests/Apoyo_Servicio.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace apoyo_servicio;

namespace {

const QStringList Sondas_Rotas = {QStringLiteral("--probe-fault"), QStringLiteral("2:-11"),
                                  QStringLiteral("--probe-fault"), QStringLiteral("4:231")};

// What curl reads at `url`, with the HTTP status on a last line of its own.
QByteArray Lee_Http(const QString &url) {
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-w"), QStringLiteral("\n%{http_code}"), url});
    curl.waitForFinished(10000);
    return curl.readAllStandardOutput();
}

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
    const QString metricas = QStringLiteral("127.0.0.1:%1").arg(Puerto_Libre());
    Agente agente(sim.Enlace(), {QStringLiteral("--mqtt"), broker.Url(),
                                 QStringLiteral("--ha-discovery"), QStringLiteral("--interval"),
                                 QStringLiteral("50"), QStringLiteral("--metrics"), metricas});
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
    // The same polls on the metrics page, and the agent healthy.
    const QByteArray pagina = Lee_Http(QStringLiteral("http://%1/metrics").arg(metricas));
    EXPECT_TRUE(pagina.contains("kv73_temperature_celsius{address=\"1\",probe=\"Pt1\"}"));
    EXPECT_FALSE(pagina.contains("kv73_temperature_celsius{address=\"1\",probe=\"Pt2\"}"));
    EXPECT_TRUE(pagina.contains("kv73_link_up{address=\"1\"} 1")) << pagina.toStdString();
    EXPECT_TRUE(Lee_Http(QStringLiteral("http://%1/healthz").arg(metricas)).endsWith("200"));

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

const QString Disponible_1 = QStringLiteral("kv73/1/availability");

// Whether relay 1's link went `que` ("up", "down") after the first `desde` messages.
bool Hay_Evento_Enlace(Suscriptor &sub, const char *que, int desde = 0) {
    const auto e = sub.Mensajes().mid(desde);
    return std::any_of(e.begin(), e.end(), [que](const Mensaje &m) {
        const QJsonObject o = m.Json();
        return m.tema == QLatin1String("kv73/1/event") &&
               o[QStringLiteral("kind")].toString() == QLatin1String("link") &&
               o[QStringLiteral("what")].toString() == QLatin1String(que);
    });
}

} // namespace

// A relay that stops answering is offline (its states "no reply", its link
// down) and online again once it answers. Then the broker goes away and comes
// back: the polls go on, the link-down event of the relay falling silent
// meanwhile is delivered once the broker is back (QoS 1), and the retained
// topics are there again on a broker that forgot them.
TEST(Serve, RelayAndBrokerThatComeAndGo) {
    Sim_Pausable sim;
    Broker broker;
    Pasarela pasarela(broker.Puerto());
    Agente agente(sim.Enlace(), {QStringLiteral("--mqtt"), pasarela.Url(),
                                 QStringLiteral("--interval"), QStringLiteral("100")});
    QString errores;
    const auto dicho = [&](const char *texto) {
        return Espera(
            [&] {
                errores += agente.Errores();
                return errores.contains(QLatin1String(texto));
            },
            10000);
    };
    {
        Suscriptor sub(broker);
        ASSERT_TRUE(sub.Espera_Mensaje(Disponible_1, "online", 10000));
        const int antes = sub.Cuenta();
        sim.Pausa();
        // Six seconds at the default interval; this tick and interval are faster.
        ASSERT_TRUE(sub.Espera_Mensaje(Disponible_1, "offline", 6000, antes));
        EXPECT_TRUE(Hay_Evento_Enlace(sub, "down", antes));
        const QJsonObject estado = sub.De(QStringLiteral("kv73/1/state")).last().Json();
        EXPECT_EQ(estado[QStringLiteral("status")].toString(), QStringLiteral("no reply"));
        EXPECT_TRUE(estado[QStringLiteral("temperatures")].toArray().at(0).isNull());
        const int pausado = sub.Cuenta();
        sim.Reanuda();
        EXPECT_TRUE(sub.Espera_Mensaje(Disponible_1, "online", 10000, pausado));
        EXPECT_TRUE(Espera([&] { return Hay_Evento_Enlace(sub, "up", pausado); }, 5000));
    }
    ASSERT_TRUE(dicho("address 1 answers again")) << errores.toStdString();
    errores.clear();
    pasarela.Abre(false);
    broker.Detiene();
    ASSERT_TRUE(dicho("lost the MQTT broker")) << errores.toStdString();
    // The relay falls silent while nobody hears: its event waits in the agent.
    sim.Pausa();
    ASSERT_TRUE(dicho("address 1: no reply; it is polled on")) << errores.toStdString();
    broker.Arranca();
    Suscriptor sub(broker);
    pasarela.Abre(true);
    EXPECT_TRUE(Espera([&] { return Hay_Evento_Enlace(sub, "down"); }, 30000))
        << errores.toStdString();
    EXPECT_TRUE(sub.Espera_Mensaje(QStringLiteral("kv73/agent"), "online", 5000));
    EXPECT_TRUE(sub.Espera_Mensaje(Disponible_1, "offline", 5000));
    const int antes = sub.Cuenta();
    sim.Reanuda();
    EXPECT_TRUE(sub.Espera_Mensaje(Disponible_1, "online", 10000, antes));
    EXPECT_TRUE(dicho("connected to the MQTT broker")) << errores.toStdString();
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

// A broker over TLS: the agent checks its certificate against --mqtt-cafile
// and publishes; against the system's certificates it is refused, which the
// agent says, going on with its polls and trying again.
TEST(Serve, PublishesOverTlsToABrokerItTrusts) {
    Simulador sim;
    ASSERT_TRUE(sim.Listo());
    Broker broker({}, {}, true);
    const QString url = QStringLiteral("mqtts://127.0.0.1:%1").arg(broker.Puerto());
    QProcess sub;
    sub.start(QStringLiteral("mosquitto_sub"),
              {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
               QString::number(broker.Puerto()), QStringLiteral("--cafile"), broker.Certificado(),
               QStringLiteral("-t"), QStringLiteral("kv73/1/state"), QStringLiteral("-C"),
               QStringLiteral("1")});
    Agente confiado(sim.Enlace(), {QStringLiteral("--mqtt"), url, QStringLiteral("--mqtt-cafile"),
                                   broker.Certificado()});
    ASSERT_TRUE(sub.waitForFinished(10000)) << confiado.Errores().toStdString();
    EXPECT_TRUE(sub.readAllStandardOutput().contains("\"status\":\"ok\""));
    EXPECT_EQ(confiado.Termina(), 0);

    Agente receloso(sim.Enlace(), {QStringLiteral("--mqtt"), url});
    QString errores;
    EXPECT_TRUE(Espera(
        [&] {
            errores += receloso.Errores();
            return errores.contains(QLatin1String("certificate verify failed"));
        },
        10000))
        << errores.toStdString();
    EXPECT_EQ(receloso.Termina(), 0);
}
