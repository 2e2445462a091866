// Turns one property as a model file describes it (a JSON object of named
// fields) into the config packet the processor sends for it, laid out field
// by field as the protocol's value tables give them. Packets are built at
// their full capacity (strings, word arrays, filters and hoop sets have
// room for their maximum), so that every later acknowledgement of the
// property has exactly the size of the first.
#pragma once

#include "SimExpr.h"

#include <QByteArray>
#include <QJsonObject>

#include <functional>

class SimPropertyEncoder
{
public:
    // Resolves a number or a reference text ("@name[3]", "guid:@name",
    // "stream:@name") to its numeric value.
    using Resolver = std::function<bool(const QJsonValue&, qint64*, QString*)>;

    struct Context
    {
        SimExpr::Vars vars;
        Resolver resolve;
    };

    // The whole packet: bytes 0-7 zero except the size byte, the config
    // target (proc, mod, id), the property header and the value. Empty with
    // `error` set when a field is missing, out of range or does not fit.
    static QByteArray Encode(uint8_t proc, uint8_t mod, uint16_t id, uint8_t type,
                             const QJsonObject& fields, const Context& ctx, QString* error);
};
