/*
 * Turns the JSON fields of one property into its finished packet, a 16-byte header followed by a
 * value whose layout depends on the property type. Encode reads the JSON through a Fields object;
 * a switch on the type allocates the zero-filled packet and writes the value at offsets counted
 * from the packet start, and a common tail fills in the header. A bad field does not stop the
 * work: Fields keeps the first error and returns a fallback, so the branches need no test after
 * each read. The error is looked at after the switch and again after the header, and any failure
 * ends in an empty array.
 */
#include "SimPropertyEncoder.h"

#include "SimWire.h"

#include <QJsonArray>

#include <cfloat>
#include <climits>
#include <cmath>

namespace {

// Reads typed fields of one property object, substituting expressions and
// resolving references; remembers the first error.
class Fields
{
public:
    // Both arguments are kept by reference and must outlive this object.
    Fields(const QJsonObject& o, const SimPropertyEncoder::Context& c) : mObj(o), mCtx(c) {}

    // Empty as long as nothing has failed; Encode decides by this alone whether the fields were
    // usable.
    QString error;

    bool Has(const char* key) const { return mObj.contains(QLatin1String(key)); }

    // A key that is not in the object gives an undefined value, which is why the typed readers ask
    // Has first and return their default.
    QJsonValue Raw(const char* key)
    {
        QString e;
        const QJsonValue v = SimExpr::Substitute(mObj.value(QLatin1String(key)), mCtx.vars, &e);
        if (!e.isEmpty())
            Fail(key, e);
        return v;
    }

    // The limits apply only to a value that the model gives; the default is returned without a
    // range check.
    qint64 Int(const char* key, qint64 def, qint64 lo, qint64 hi)
    {
        if (!Has(key))
            return def;
        return IntOf(key, Raw(key), lo, hi);
    }

    // Takes a bool as 1 or 0 and a whole number as it is, and hands every other kind of value,
    // such as the name of another property, to the context's resolver.
    qint64 IntOf(const char* key, const QJsonValue& v, qint64 lo, qint64 hi)
    {
        qint64 n = 0;
        if (v.isBool()) {
            n = v.toBool() ? 1 : 0;
        } else if (v.isDouble()) {
            const double d = v.toDouble();
            // Doubles hold whole numbers exactly up to about 9e15, so below this limit the
            // conversion to qint64 loses nothing.
            if (d != std::floor(d) || std::fabs(d) > 1e15) {
                Fail(key, QStringLiteral("%1 is not a whole number").arg(d));
                return lo;
            }
            n = qint64(d);
        } else {
            QString e;
            // The call may leave its error text empty, and there may be no resolver at all; the
            // message then falls back to "not a number".
            if (!mCtx.resolve || !mCtx.resolve(v, &n, &e)) {
                Fail(key, e.isEmpty() ? QStringLiteral("not a number") : e);
                return lo;
            }
        }
        // Resolved references pass through the same limits as plain numbers. On failure the lower
        // limit is returned, which fits the field the caller is about to write.
        if (n < lo || n > hi) {
            Fail(key, QStringLiteral("%1 outside %2..%3").arg(n).arg(lo).arg(hi));
            return lo;
        }
        return n;
    }

    double Real(const char* key, double def)
    {
        if (!Has(key))
            return def;
        return RealOf(key, Raw(key));
    }

    // Also accepts a number written as text, such as "0.5". References are not resolved here, so
    // the name of a property fails.
    double RealOf(const char* key, const QJsonValue& v)
    {
        if (v.isDouble())
            return v.toDouble();
        if (v.isString()) {
            bool ok = false;
            const double d = v.toString().toDouble(&ok);
            if (ok)
                return d;
        }
        Fail(key, QStringLiteral("not a number"));
        return 0;
    }

    QByteArray Text(const char* key, const QByteArray& def = QByteArray())
    {
        if (!Has(key))
            return def;
        const QJsonValue v = Raw(key);
        // A number is accepted where a text is expected and becomes its digits: 42 gives "42".
        if (v.isDouble())
            return QByteArray::number(qint64(v.toDouble()));
        if (!v.isString()) {
            Fail(key, QStringLiteral("not a text"));
            return def;
        }
        // Latin-1 takes one byte for each character, so the sizes compared with field widths are
        // bytes and characters alike.
        return v.toString().toLatin1();
    }

    // A text that must fit a fixed field of `width` bytes.
    QByteArray FixedText(const char* key, int width, const QByteArray& def = QByteArray())
    {
        // A text that fills the whole width is accepted and then has no zero byte after it. Where
        // a terminator must remain, the caller passes one less than the field, as with 127 for a
        // 128-byte field.
        const QByteArray t = Text(key, def);
        if (t.size() > width)
            Fail(key, QStringLiteral("text of %1 characters exceeds its field of %2").arg(t.size()).arg(width));
        return t.left(width);
    }

    QJsonArray Array(const char* key)
    {
        // The list is taken without substitution. Elements that are read through IntOf can still
        // be references, because that goes to the resolver.
        const QJsonValue v = mObj.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isArray())
            Fail(key, QStringLiteral("not a list"));
        return v.toArray();
    }

    void Fail(const char* key, const QString& e)
    {
        // Later errors often follow from the first, so only the first is kept.
        if (error.isEmpty())
            error = QStringLiteral("\"%1\": %2").arg(QLatin1String(key), e);
    }

private:
    const QJsonObject& mObj;
    const SimPropertyEncoder::Context& mCtx;
};

// Size of a packet whose value ends with a zero-terminated text starting at
// packet byte `textOff`.
int TextEndSize(int textOff, const QByteArray& text)
{
    // The extra 1 is for the terminating zero. A text "Gain" at offset 24 needs 24 + 4 + 1 = 29
    // bytes and gives a packet of 32.
    return SimWire::RoundUp4(textOff + text.size() + 1);
}

} // namespace

QByteArray SimPropertyEncoder::Encode(uint8_t proc, uint8_t mod, uint16_t id, uint8_t type,
                                      const QJsonObject& fields, const Context& ctx, QString* error)
{
    Fields f(fields, ctx);
    using W = SimWire;
    QByteArray pkt;
    // The zero fill matters: bytes that no branch writes, and the terminators after variable
    // texts, rely on it. The returned pointer points into pkt, so pkt must not be resized or
    // replaced while p is in use.
    auto alloc = [&pkt](int bytes) {
        pkt = QByteArray(bytes, '\0');
        return reinterpret_cast<uint8_t*>(pkt.data());
    };
    const qint64 u8 = 255, u16 = 65535, u32 = 4294967295LL;
    // Stays null when a branch allocates nothing, which the test after the switch treats as a
    // failure.
    uint8_t* p = nullptr;

    switch (type) {
    case W::PropertyBlockDesc: {
        const QByteArray desc = f.Text("description");
        p = alloc(TextEndSize(160, desc));
        W::Put8(p, 16, uint8_t(f.Int("itemVendor", 1, 0, u8)));
        // Item type, count and first item at 17, 18 and 20 are what the validator follows to find
        // the block's run of properties.
        W::Put8(p, 17, uint8_t(f.Int("itemType", 0, 0, u8)));
        W::Put16(p, 18, uint16_t(f.Int("count", 0, 0, u16)));
        W::Put16(p, 20, uint16_t(f.Int("first", 0, 0, u16)));
        W::Put16(p, 22, uint16_t(f.Int("extendedInfo", 0, 0, u16)));
        W::Put16(p, 24, uint16_t(f.Int("signalSource", 0, 0, u16)));
        // A signed value kept in an unsigned field: -1 is stored as 0xFFFF.
        W::Put16(p, 26, uint16_t(int16_t(f.Int("displayIdx", 0, -32768, 32767))));
        W::PutText(p, 32, 128, f.FixedText("label", 128));
        W::PutText(p, 160, desc.size(), desc);
        break;
    }
    case W::ModuleScopePropertyDesc: {
        const QByteArray desc = f.Text("description");
        p = alloc(TextEndSize(152, desc));
        W::Put8(p, 16, uint8_t(f.Int("itemVendor", 1, 0, u8)));
        // The type may be given by name or by number. A name is looked up, and anything else,
        // including an absent key, goes through the integer reader.
        const QJsonValue t = f.Raw("itemType");
        int itemType = t.isString() ? W::TypeByName(t.toString()) : int(f.Int("itemType", 0, 0, u8));
        // A negative result means an unknown name. It is set to 0 after the failure is recorded so
        // that the cast below has a valid byte.
        if (itemType < 0) {
            f.Fail("itemType", QStringLiteral("unknown property type '%1'").arg(t.toString()));
            itemType = 0;
        }
        W::Put8(p, 17, uint8_t(itemType));
        W::Put16(p, 18, uint16_t(f.Int("itemCount", 1, 0, u16)));
        W::Put16(p, 20, uint16_t(f.Int("firstItem", 0, 0, u16)));
        W::Put16(p, 22, uint16_t(f.Int("sourceProperty", 0, 0, u16)));
        W::PutText(p, 24, 128, f.FixedText("label", 128));
        W::PutText(p, 152, desc.size(), desc);
        break;
    }
    case W::Bool:
        p = alloc(20);
        // Any value other than 0 is stored as 1.
        W::Put8(p, 16, f.Int("value", 0, 0, u8) ? 1 : 0);
        break;
    case W::Int: {
        p = alloc(28);
        const qint64 lo = f.Int("min", INT_MIN, INT_MIN, INT_MAX);
        const qint64 hi = f.Int("max", INT_MAX, INT_MIN, INT_MAX);
        // Without a value the property starts at 0, or at the minimum if that is higher: min 5
        // gives 5 and min -10 gives 0. A model that gives only a max of -3 fails, since the
        // default 0 lies above it.
        const qint64 v = f.Int("value", qMax<qint64>(lo, 0), INT_MIN, INT_MAX);
        if (lo > hi || v < lo || v > hi)
            f.Fail("value", QStringLiteral("%1 outside min %2 and max %3").arg(v).arg(lo).arg(hi));
        W::Put32(p, 16, uint32_t(int32_t(v)));
        W::Put32(p, 20, uint32_t(int32_t(lo)));
        W::Put32(p, 24, uint32_t(int32_t(hi)));
        break;
    }
    case W::Float: {
        p = alloc(28);
        const double lo = f.Real("min", -FLT_MAX);
        const double hi = f.Real("max", FLT_MAX);
        const double v = f.Real("value", qMax(lo, 0.0));
        // The limits are compared as doubles, before the values are rounded to the 32-bit floats
        // that go into the packet.
        if (lo > hi || v < lo || v > hi)
            f.Fail("value", QStringLiteral("%1 outside min %2 and max %3").arg(v).arg(lo).arg(hi));
        W::PutF32(p, 16, float(v));
        W::PutF32(p, 20, float(lo));
        W::PutF32(p, 24, float(hi));
        break;
    }
    case W::String: {
        const int maxLen = int(f.Int("maxLength", 64, 0, 1000));
        const QByteArray v = f.Text("value");
        if (v.size() > maxLen)
            f.Fail("value", QStringLiteral("text longer than maxLength %1").arg(maxLen));
        // The packet is sized by maxLength and not by the present text: the default of 64 gives 84
        // bytes even for an empty value. The largest length, 1000, gives 1020 bytes, the most a
        // size byte counting units of 4 can express.
        p = alloc(W::RoundUp4(20 + maxLen));
        W::Put16(p, 16, uint16_t(maxLen));
        // A text that is too long has already been recorded as an error; the smaller length keeps
        // the write inside the packet until the error is returned.
        W::Put16(p, 18, uint16_t(qMin(v.size(), maxLen)));
        W::PutText(p, 20, qMin(v.size(), maxLen), v);
        break;
    }
    case W::ComboBox: {
        const QByteArray label = f.Text("label");
        p = alloc(TextEndSize(24, label));
        W::Put16(p, 16, uint16_t(f.Int("current", 0, 0, u16)));
        W::Put16(p, 18, uint16_t(f.Int("default", 0, 0, u16)));
        W::Put16(p, 20, uint16_t(f.Int("firstItem", 0, 0, u16)));
        W::Put16(p, 22, uint16_t(f.Int("itemCount", 0, 0, u16)));
        W::PutText(p, 24, label.size(), label);
        break;
    }
    case W::ClockDomainDesc: {
        const QByteArray label = f.Text("label");
        p = alloc(TextEndSize(24, label));
        W::Put32(p, 16, uint32_t(f.Int("stream", 0, 0, u32)));
        // The rate is in thousandths of a hertz, so the default stands for 30 kHz.
        W::Put32(p, 20, uint32_t(f.Int("millihertz", 30000000, 0, u32)));
        W::PutText(p, 24, label.size(), label);
        break;
    }
    case W::ModuleDesc: {
        const QByteArray vexa = f.Text("vexaVersion");
        p = alloc(TextEndSize(340, vexa));
        W::Put8(p, 16, uint8_t(f.Int("moduleId", 0, 0, u8)));
        // State 2 is the Running state that the validator demands of a module.
        W::Put8(p, 17, uint8_t(f.Int("state", 2, 0, u8)));
        W::Put16(p, 18, uint16_t(f.Int("processId", 0, 0, u16)));
        W::Put16(p, 20, uint16_t(f.Int("vendorId", 1, 0, u16)));
        W::Put16(p, 22, uint16_t(f.Int("moduleType", 0, 0, u16)));
        // Block count, property count, clock domain and size default to 0, and the validator
        // compares them with the real layout, so the caller has to supply them.
        W::Put16(p, 24, uint16_t(f.Int("blockCount", 0, 0, u16)));
        W::Put16(p, 26, uint16_t(f.Int("totalCount", 0, 0, u16)));
        W::Put32(p, 28, uint32_t(f.Int("clockDomain", 0, 0, u32)));
        W::Put32(p, 32, uint32_t(f.Int("moduleSize", 0, 0, u32)));
        W::PutText(p, 36, 128, f.FixedText("vendorLabel", 128));
        W::PutText(p, 164, 128, f.FixedText("label", 128));
        W::PutText(p, 292, 16, f.FixedText("softwareVersion", 16));
        W::PutText(p, 308, 16, f.FixedText("hardwareVersion", 16));
        W::PutText(p, 324, 16, f.FixedText("schemaVersion", 16));
        W::PutText(p, 340, vexa.size(), vexa);
        break;
    }
    case W::ProcessorDesc:
        // Four text fields of 128 bytes from offset 20 end at 532, and the three sync fields fill
        // the last 4 bytes.
        p = alloc(536);
        W::Put8(p, 16, uint8_t(f.Int("networks", 1, 0, u8)));
        W::Put8(p, 17, uint8_t(f.Int("runnableModules", 0, 0, u8)));
        W::Put16(p, 18, uint16_t(f.Int("activeModules", 0, 0, u16)));
        W::PutText(p, 20, 128, f.FixedText("vendor", 128));
        W::PutText(p, 148, 128, f.FixedText("model", 128));
        W::PutText(p, 276, 128, f.FixedText("serialNumber", 128));
        W::PutText(p, 404, 128, f.FixedText("label", 128));
        W::Put8(p, 532, uint8_t(f.Int("syncActive", 0, 0, u8)));
        W::Put8(p, 533, uint8_t(f.Int("syncRole", 0, 0, u8)));
        W::Put16(p, 534, uint16_t(f.Int("syncErrors", 0, 0, u16)));
        break;
    case W::NetworkDesc: {
        const QByteArray label = f.Text("label");
        // One byte at 24 and three addresses of 16 bytes put the label at the odd offset 73; the
        // rounding of the total still gives a packet of whole 4-byte units.
        p = alloc(TextEndSize(73, label));
        W::Put16(p, 16, uint16_t(f.Int("dataPort", 2046, 0, u16)));
        W::Put16(p, 18, uint16_t(f.Int("configPort", 2047, 0, u16)));
        W::Put16(p, 20, uint16_t(f.Int("bandwidth", 1000, 0, u16)));
        W::Put8(p, 24, uint8_t(f.Int("networkType", 0, 0, u8)));
        W::PutText(p, 25, 16, f.FixedText("logicalAddress", 16));
        W::PutText(p, 41, 16, f.FixedText("physicalAddress", 16));
        W::PutText(p, 57, 16, f.FixedText("routingAddress", 16));
        W::PutText(p, 73, label.size(), label);
        break;
    }
    case W::PhysicalChannelDesc:
        p = alloc(300);
        W::Put8(p, 16, uint8_t(f.Int("signalType", 1, 0, u8)));
        W::Put8(p, 17, uint8_t(f.Int("port", 0, 0, u8)));
        W::Put8(p, 18, uint8_t(f.Int("frontEnd", 0, 0, u8)));
        W::Put8(p, 19, uint8_t(f.Int("bits", 16, 0, u8)));
        W::Put16(p, 20, uint16_t(f.Int("pin", 0, 0, u16)));
        // The defaults match signed 16-bit samples at 0.25 for each step: -32768 x 0.25 is -8192
        // and 32767 x 0.25 is 8191.75. A change of bits or factor does not change these limits, so
        // they have to be given along with it.
        W::PutF32(p, 24, float(f.Real("minVoltage", -8192.0)));
        W::PutF32(p, 28, float(f.Real("maxVoltage", 8191.75)));
        W::PutF32(p, 32, float(f.Real("factor", 0.25)));
        W::PutText(p, 36, 8, f.FixedText("units", 8, "uV"));
        W::PutText(p, 44, 128, f.FixedText("defaultLabel", 128));
        // The field is 128 bytes wide but the text may have only 127, which keeps its last byte
        // zero.
        W::PutText(p, 172, 128, f.FixedText("userLabel", 127));
        break;
    case W::InputConnectionDesc:
        // The label gets its whole 128-byte field, so that readers copying
        // 140 bytes of the property part stay inside the packet.
        p = alloc(24 + 128);
        W::Put8(p, 16, uint8_t(f.Int("streamType", 1, 0, u8)));
        W::Put8(p, 17, uint8_t(f.Int("sourceProcessor", 0, 0, u8)));
        W::Put8(p, 18, uint8_t(f.Int("sourceModule", 0, 0, u8)));
        W::Put8(p, 19, uint8_t(f.Int("sourceStream", 1, 0, u8)));
        W::Put16(p, 20, uint16_t(f.Int("signalCount", 0, 0, u16)));
        W::Put16(p, 22, uint16_t(f.Int("network", 0, 0, u16)));
        W::PutText(p, 24, 128, f.FixedText("label", 127));
        break;
    case W::SignalDesc: {
        const QByteArray label = f.Text("label");
        p = alloc(TextEndSize(24, label));
        // Source and on/off are property ids in the same module; the validator follows both for
        // each signal of a stream.
        W::Put16(p, 16, uint16_t(f.Int("source", 0, 0, u16)));
        W::Put16(p, 18, uint16_t(f.Int("index", 0, 0, u16)));
        W::Put16(p, 20, uint16_t(f.Int("onOff", 0, 0, u16)));
        W::PutText(p, 24, label.size(), label);
        break;
    }
    case W::OutputStreamDesc: {
        const QByteArray suffix = f.Text("suffix");
        p = alloc(TextEndSize(160, suffix));
        W::Put8(p, 16, uint8_t(f.Int("dataType", 1, 0, u8)));
        W::Put8(p, 17, uint8_t(f.Int("period", 0, 0, u8)));
        W::Put16(p, 18, uint16_t(f.Int("firstSignal", 0, 0, u16)));
        W::Put16(p, 20, uint16_t(f.Int("signalCount", 0, 0, u16)));
        W::Put16(p, 22, uint16_t(f.Int("timeout", 0, 0, u16)));
        W::PutF32(p, 24, float(f.Real("factor", 0.25)));
        W::PutText(p, 28, 4, f.FixedText("units", 4, "uV"));
        W::PutText(p, 32, 128, f.FixedText("label", 128));
        W::PutText(p, 160, suffix.size(), suffix);
        break;
    }
    case W::ComboBoxItem: {
        const QByteArray label = f.Text("label");
        p = alloc(TextEndSize(24, label));
        W::Put8(p, 16, uint8_t(f.Int("enabled", 1, 0, u8)));
        W::Put8(p, 17, uint8_t(f.Int("order", 0, 0, u8)));
        // A reference of 0 means none.
        W::Put16(p, 18, uint16_t(f.Int("reference", 0, 0, u16)));
        // The range takes in both signed and unsigned 32-bit numbers, so -1 and 4294967295 are
        // stored as the same four bytes.
        W::Put32(p, 20, uint32_t(f.Int("value", 0, INT_MIN, u32)));
        W::PutText(p, 24, label.size(), label);
        break;
    }
    case W::WordArray: {
        // 496 words are the most that fit: 28 + 2 x 496 = 1020 bytes, which is size byte 255.
        const int maxLen = int(f.Int("maxLength", 0, 0, 496));
        const QJsonArray words = f.Array("words");
        const int len = int(f.Int("length", words.size(), 0, maxLen));
        p = alloc(28 + 2 * maxLen);
        W::Put16(p, 16, uint16_t(maxLen));
        W::Put16(p, 18, uint16_t(len));
        W::Put16(p, 20, uint16_t(f.Int("default", 0, 0, u16)));
        if (words.size() > maxLen)
            f.Fail("words", QStringLiteral("more words than maxLength %1").arg(maxLen));
        for (int k = 0; k < qMin(len, int(words.size())); ++k)
            W::Put16(p, 28 + 2 * k, uint16_t(f.IntOf("words", words[k], 0, u16)));
        break;
    }
    case W::CountdownTimer:
        p = alloc(28);
        W::Put32(p, 16, uint32_t(f.Int("current", 0, 0, u32)));
        W::Put32(p, 20, uint32_t(f.Int("maximum", 0, 0, u32)));
        W::Put32(p, 24, uint32_t(f.Int("lastUser", 0, 0, u32)));
        break;
    case W::SosFilterDesc: {
        // With 53 stages the packet has 164 + 16 x 53 = 1012 bytes; one more would make 1028,
        // beyond what the size byte can express.
        const int maxStages = int(f.Int("maxStages", 0, 0, 53));
        const QJsonArray stages = f.Array("stages");
        if (stages.size() > maxStages)
            f.Fail("stages", QStringLiteral("more stages than maxStages %1").arg(maxStages));
        p = alloc(164 + 16 * maxStages);
        W::PutText(p, 16, 128, f.FixedText("label", 128));
        W::PutF32(p, 144, float(f.Real("center", 0)));
        W::PutF32(p, 148, float(f.Real("low", 0)));
        W::PutF32(p, 152, float(f.Real("high", 0)));
        W::Put8(p, 156, uint8_t(f.Int("centerOrder", 0, 0, u8)));
        W::Put8(p, 157, uint8_t(f.Int("centerFlags", 0, 0, u8)));
        W::Put8(p, 158, uint8_t(f.Int("lowOrder", 0, 0, u8)));
        W::Put8(p, 159, uint8_t(f.Int("lowFlags", 0, 0, u8)));
        W::Put8(p, 160, uint8_t(f.Int("highOrder", 0, 0, u8)));
        W::Put8(p, 161, uint8_t(f.Int("highFlags", 0, 0, u8)));
        W::Put8(p, 162, uint8_t(maxStages));
        // Limits the writes to the stages there is room for, since surplus stages are only
        // recorded as an error above.
        const int n = qMin(int(stages.size()), maxStages);
        W::Put8(p, 163, uint8_t(n));
        for (int s = 0; s < n; ++s) {
            const QJsonArray c = stages[s].toArray();
            if (c.size() != 4)
                f.Fail("stages", QStringLiteral("a stage is four coefficients b0, b1, a1, a2"));
            // The second condition covers a stage with fewer than four entries, which has already
            // failed. Coefficient 3 of stage 2 goes to 164 + 32 + 12 = 208.
            for (int k = 0; k < 4 && k < c.size(); ++k)
                W::PutF32(p, 164 + 16 * s + 4 * k, float(f.RealOf("stages", c[k])));
        }
        break;
    }
    case W::HoopSortSetDesc: {
        const int maxUnits = int(f.Int("maxUnits", 0, 0, 126));
        const int maxHoops = int(f.Int("maxHoops", 0, 0, 126));
        // Each limit alone does not bound the packet, as only the product counts: 10 units of 12
        // hoops need 984 bytes and 10 of 13 need 1064. The allocation below still happens after a
        // failure, and the result is dropped at the end.
        if (24 + 8 * maxUnits * maxHoops > W::kMaxPacketBytes)
            f.Fail("maxUnits", QStringLiteral("%1 units of %2 hoops do not fit a packet").arg(maxUnits).arg(maxHoops));
        const int units = int(f.Int("units", 0, 0, maxUnits));
        const int hoops = int(f.Int("hoops", 0, 0, maxHoops));
        const QJsonArray list = f.Array("hoopList");
        // Room is made for the maximum number of units and hoops, while the header fields and the
        // list use the present numbers.
        p = alloc(24 + 8 * maxUnits * maxHoops);
        W::Put16(p, 16, uint16_t(units));
        W::Put16(p, 18, uint16_t(hoops));
        W::Put32(p, 20, uint32_t(f.Int("flags", 0, 0, u32)));
        if (list.size() > units * hoops)
            f.Fail("hoopList", QStringLiteral("more hoops than units x hoops"));
        // Hoops are written one after another in list order, 8 bytes each, so hoop 3 starts at 48.
        // Slots that the list does not reach stay zero.
        for (int h = 0; h < qMin(int(list.size()), units * hoops); ++h) {
            const QJsonArray c = list[h].toArray();
            if (c.size() != 4)
                f.Fail("hoopList", QStringLiteral("a hoop is on, sample, minimum, maximum"));
            for (int k = 0; k < 4 && k < c.size(); ++k)
                W::Put16(p, 24 + 8 * h + 2 * k,
                         uint16_t(f.IntOf("hoopList", c[k], k < 2 ? 0 : -32768, k < 2 ? 65535 : 32767)));
        }
        break;
    }
    case W::FloatArray: {
        // 247 floats fill the packet to 32 + 4 x 247 = 1020 bytes, the most the size byte can
        // express.
        const int maxLen = int(f.Int("maxLength", 0, 0, 247));
        const QJsonArray values = f.Array("values");
        const int len = int(f.Int("length", values.size(), 0, maxLen));
        p = alloc(32 + 4 * maxLen);
        W::Put16(p, 16, uint16_t(maxLen));
        W::Put16(p, 18, uint16_t(len));
        W::PutF32(p, 20, float(f.Real("default", 0)));
        const double lo = f.Real("min", -FLT_MAX), hi = f.Real("max", FLT_MAX);
        W::PutF32(p, 24, float(lo));
        W::PutF32(p, 28, float(hi));
        if (values.size() > maxLen)
            f.Fail("values", QStringLiteral("more values than maxLength %1").arg(maxLen));
        for (int k = 0; k < qMin(len, int(values.size())); ++k) {
            const double v = f.RealOf("values", values[k]);
            if (v < lo || v > hi)
                f.Fail("values", QStringLiteral("%1 outside min and max").arg(v));
            W::PutF32(p, 32 + 4 * k, float(v));
        }
        break;
    }
    case W::ErrorMessage:
        // Nothing is allocated here; the recorded error makes the common tail return an empty
        // array.
        f.Fail("type", QStringLiteral("error messages are sent on command, not modelled"));
        break;
    default: {
        // Types the suite carries without reading: a zero-filled value of the
        // given size, or the given bytes.
        const QByteArray hex = f.Text("hex");
        // Qt skips characters that are not hexadecimal digits, so spaces between the bytes do no
        // harm, but a mistyped letter is dropped without an error.
        const QByteArray bytes = QByteArray::fromHex(hex);
        // Without a size the number of hex bytes decides, or 4 if there are none. A larger size
        // leaves zeros after the bytes: 2 bytes with size 6 give a packet of 16 + 6 = 22, rounded
        // up to 24.
        const int size = int(f.Int("size", bytes.size() ? bytes.size() : 4, 0, W::kMaxPacketBytes - 16));
        if (bytes.size() > size)
            f.Fail("hex", QStringLiteral("more bytes than size"));
        p = alloc(W::RoundUp4(16 + size));
        std::memcpy(p + 16, bytes.constData(), size_t(qMin(size, int(bytes.size()))));
        break;
    }
    }

    // Has to come before the size byte is written, because the division by 4 is cut to one byte:
    // 1024 bytes would read as 0. An earlier field error is kept, as it is usually the cause.
    if (f.error.isEmpty() && pkt.size() > W::kMaxPacketBytes)
        f.error = QStringLiteral("packet of %1 bytes exceeds %2").arg(pkt.size()).arg(W::kMaxPacketBytes);
    // The error pointer is written without a null test, so callers must pass one; on success it is
    // left untouched.
    if (!f.error.isEmpty() || !p) {
        *error = f.error.isEmpty() ? QStringLiteral("cannot encode") : f.error;
        return QByteArray();
    }
    p[0] = uint8_t(pkt.size() / 4);
    // Processor, module and property id form the config target that the validator compares with
    // the packet's place in the model.
    W::Put8(p, 8, proc);
    W::Put8(p, 9, mod);
    W::Put16(p, 10, id);
    W::Put8(p, 12, uint8_t(f.Int("propertyVendor", 1, 0, u8)));
    W::Put8(p, 13, type);
    // Settings are mutable unless the model says otherwise; descriptors
    // carry no flags. A hoop set's own "flags" is a field of its value.
    const uint16_t byType = W::IsDescriptor(type) ? 0 : W::kFlagMutable;
    // "propertyFlags" wins when it is present; otherwise plain "flags" serves for every type
    // except hoop sets.
    const char* flagsKey = f.Has("propertyFlags") || type == W::HoopSortSetDesc ? "propertyFlags" : "flags";
    // A given number replaces the default as a whole. A setting that is given the no-restore flag
    // must therefore include the mutable flag too if it is to stay mutable.
    W::Put16(p, 14, uint16_t(f.Int(flagsKey, byType, 0, u16)));
    // The vendor and the flags were read after the first error test, so a bad value in either
    // shows up only here.
    if (!f.error.isEmpty()) {
        *error = f.error;
        return QByteArray();
    }
    return pkt;
}
