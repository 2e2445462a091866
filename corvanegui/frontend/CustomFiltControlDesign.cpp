// The band-pass designer of the custom filter editor: a 3rd-order
// Butterworth band-pass made by the bilinear transformation, split into
// second-order stages with the whole gain on the first, and the button that
// writes its coefficients as text into the open coefficient editor.
//
// Every design's middle stage has b2 = -b0, while the instrument runs each
// stage with b2 = b0. The design is kept as it is; before its text is
// written the user is shown the gains the instrument will apply beside the
// designed ones and decides whether to go on.
#include "CustomFiltControl.h"

#include "CorvanePrompt.h"
#include "NumberFieldGuard.h"
#include "ui_CustomFiltControl.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Digits of each coefficient in the editor's text.
constexpr int kTextDecimals = 14;
// Corners within this relative distance are the same corner.
constexpr double kSameCorner = 1e-12;

using Complex = std::complex<double>;

} // namespace

CustomFiltControl::Polynomial CustomFiltControl::multiplyPolynomials(const Polynomial& a, const Polynomial& b)
{
    if (a.isEmpty() || b.isEmpty())
        return Polynomial();
    Polynomial product(a.size() + b.size() - 1, Complex(0.0, 0.0));
    for (int i = 0; i < a.size(); ++i) {
        for (int k = 0; k < b.size(); ++k)
            product[i + k] += a[i] * b[k];
    }
    return product;
}

CustomFiltControl::Polynomial CustomFiltControl::computePolynomial(const Roots& roots)
{
    // Built lowest power first, then turned round.
    Polynomial p{Complex(1.0, 0.0)};
    for (const Complex& r : roots)
        p = multiplyPolynomials(p, Polynomial{-r, Complex(1.0, 0.0)});
    std::reverse(p.begin(), p.end());
    return p;
}

Complex CustomFiltControl::Response(const Polynomial& b, const Polynomial& a, double f, double fs)
{
    const double x = f * (-kTwoPi) / fs;
    const Complex w(std::cos(x), std::sin(x));
    Complex num(0.0, 0.0), den(0.0, 0.0), power(1.0, 0.0);
    for (int k = 0; k < std::max(b.size(), a.size()); ++k) {
        if (k < b.size())
            num += b[k] * power;
        if (k < a.size())
            den += a[k] * power;
        power *= w;
    }
    return num * std::conj(den) / (den.real() * den.real() + den.imag() * den.imag());
}

QVector<std::complex<double>> CustomFiltControl::computeFrequencyResponse(const Polynomial& b, const Polynomial& a,
                                                                         QVector<double> freqs, double fs)
{
    // One value above 1 is a count: that many points from 0 Hz up to, not
    // including, half the sampling rate.
    if (freqs.size() == 1 && freqs[0] > 1) {
        const int n = int(std::min(std::trunc(freqs[0]), double(MaxGridPoints)));
        freqs.clear();
        freqs.reserve(n);
        for (int k = 0; k < n; ++k)
            freqs << k * (0.5 * fs) / n;
    }
    QVector<Complex> response;
    response.reserve(freqs.size());
    for (const double f : freqs)
        response << Response(b, a, f, fs);
    return response;
}

CustomFiltControl::Roots CustomFiltControl::pairPolesZeros(const Roots& roots)
{
    const int n = roots.size();
    QVector<bool> taken(n, false);
    Roots paired;
    paired.reserve(n + 1);
    for (int i = 0; i < n; ++i) {
        if (taken[i])
            continue;
        taken[i] = true;
        int best = i;
        double smallest = std::numeric_limits<double>::max();
        for (int k = i + 1; k < n; ++k) {
            if (taken[k])
                continue;
            // The distance to the conjugate of r[k]: ties go to the earliest.
            const double d = std::abs(roots[i] - std::conj(roots[k]));
            if (d * d < smallest) {
                smallest = d * d;
                best = k;
            }
        }
        paired << roots[i];
        if (best != i) {
            paired << roots[best];
            taken[best] = true;
        } else {
            paired << Complex(0.0, 0.0);
        }
    }
    return paired;
}

CustomFiltControl::StageList CustomFiltControl::zp2sos(const Roots& zeros, const Roots& poles, double gain)
{
    const Roots z = pairPolesZeros(zeros);
    const Roots p = pairPolesZeros(poles);
    StageList stages;
    for (int i = 0; p.size() >= 2 && i < p.size() / 2; ++i) {
        // A zero list shorter than the pole list reads as zeros at 0.
        const Complex z1 = z.value(2 * i), z2 = z.value(2 * i + 1);
        const Complex p1 = p[2 * i], p2 = p[2 * i + 1];
        stages << Stage{1.0,
                        z1.real() + z2.real(),
                        z1.real() * z2.real() - z1.imag() * z2.imag(),
                        1.0,
                        -(p1.real() + p2.real()),
                        p1.real() * p2.real() - p1.imag() * p2.imag()};
    }
    if (!stages.isEmpty()) {
        for (int k = 0; k < 3; ++k)
            stages[0][k] *= gain;
    }
    return stages;
}

CustomFiltControl::StageList CustomFiltControl::butterBandPassStages(int order, double f1, double f2, double fs)
{
    const int N = order;
    const double w1 = f1 / (0.5 * fs), w2 = f2 / (0.5 * fs);
    if (N < 1 || !(fs > 0) || !(w2 < 1 && w1 > 0 && w1 < w2))
        return StageList();

    // Analog prototype poles on the left half of the unit circle.
    Roots proto;
    for (int k = 0; k < N; ++k) {
        const double theta = (2 * k + 1) * kPi / (2 * N);
        proto << Complex(-std::sin(theta), std::cos(theta));
    }

    // Corners pre-warped for the bilinear transformation, then the
    // low-pass to band-pass transformation.
    const double F1 = std::tan(kPi * f1 / fs) * fs / kPi;
    const double F2 = std::tan(kPi * f2 / fs) * fs / kPi;
    const double F0 = std::sqrt(F1 * F2);
    const double beta = (F2 - F1) / F0;
    QVector<Complex> a, s;
    for (int k = 0; k < N; ++k) {
        a << beta * proto[k] / 2.0;
        s << std::sqrt(Complex(1.0, 0.0) - a[k] * a[k]);
    }
    const Complex j(0.0, 1.0);
    Roots analog;
    for (int k = 0; k < N; ++k)
        analog << kTwoPi * F0 * (a[k] + j * s[k]);
    for (int k = 0; k < N; ++k)
        analog << kTwoPi * F0 * (a[k] - j * s[k]);

    Roots poles;
    for (const Complex& pole : analog) {
        const Complex x = pole / (2.0 * fs);
        poles << (1.0 + x) / (1.0 - x);
    }
    Polynomial den = computePolynomial(poles);
    for (Complex& c : den)
        c = Complex(c.real(), 0.0);

    Roots zeros(2 * N, Complex(1.0, 0.0));
    for (int k = N; k < 2 * N; ++k)
        zeros[k] = Complex(-1.0, 0.0);
    const Polynomial num = computePolynomial(zeros);

    // Unit gain at the geometric mean of the typed corners; the value
    // stands twice so that it is not read as a grid count.
    const double fm = std::sqrt(f1 * f2);
    const QVector<Complex> h = computeFrequencyResponse(num, den, QVector<double>{fm, fm}, fs);
    const double gain = 1.0 / std::abs(h[1]);

    const StageList stages = zp2sos(zeros, poles, gain);
    // Corners so close to 0 Hz or to each other that the arithmetic gives
    // up design nothing rather than "nan" in the editor.
    for (const Stage& stage : stages) {
        for (const double v : stage) {
            if (!std::isfinite(v))
                return StageList();
        }
    }
    return stages;
}

QList<double> CustomFiltControl::butterBandPass(int order, double f1, double f2, double fs)
{
    QList<double> result;
    for (const Stage& stage : butterBandPassStages(order, f1, f2, fs)) {
        // b2 and a0 are not carried.
        result << stage[0] << stage[1] << stage[4] << stage[5];
    }
    return result;
}

double CustomFiltControl::ParseButtInput(QString text, QStringList& errors)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\t'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 1) {
        errors << QStringLiteral("You have entered \"%1\" which is incorrect input").arg(text);
        return std::numeric_limits<double>::quiet_NaN();
    }
    const NumberEntry entry = NumberEntry::Judge(parts[0], -DBL_MAX, DBL_MAX, false);
    if (!entry.IsTaken()) {
        errors << QStringLiteral("Could not convert \"%1\" into a valid float").arg(parts[0]);
        return 0.0;
    }
    return entry.value;
}

QVector<double> CustomFiltControl::StagesMagnitude(const StageList& stages, const QVector<double>& freqs, double fs)
{
    QVector<double> magnitude;
    magnitude.reserve(freqs.size());
    for (const double f : freqs) {
        Complex h(1.0, 0.0);
        for (const Stage& stage : stages) {
            const Polynomial b{stage.value(0), stage.value(1), stage.value(2)};
            const Polynomial a{stage.value(3), stage.value(4), stage.value(5)};
            h *= Response(b, a, f, fs);
        }
        magnitude << std::abs(h);
    }
    return magnitude;
}

CustomFiltControl::StageList CustomFiltControl::InstrumentStages(const QList<float>& coeffs)
{
    StageList stages;
    for (int i = 0; i + CoeffsPerStage <= coeffs.size(); i += CoeffsPerStage) {
        const double b0 = coeffs[i], b1 = coeffs[i + 1], a1 = coeffs[i + 2], a2 = coeffs[i + 3];
        stages << Stage{b0, b1, b0, 1.0, a1, a2};
    }
    return stages;
}

bool CustomFiltControl::ConfirmAppliedGains(const QString& text, double f1, double f2)
{
    const double fs = double(mSampleRate);
    const QVector<double> freqs{f1, std::sqrt(f1 * f2), f2};
    // The values exactly as Load will take them from the text.
    QStringList errors;
    const QList<float> coeffs = ParseInput(text, errors);
    const QVector<double> designed = StagesMagnitude(butterBandPassStages(DesignOrder, f1, f2, fs), freqs, fs);
    const QVector<double> applied = StagesMagnitude(InstrumentStages(coeffs), freqs, fs);

    QString table = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\"><tr><th align=\"left\">Gain at</th>"
                                   "<th align=\"right\">designed</th><th align=\"right\">applied</th></tr>");
    for (int i = 0; i < freqs.size(); ++i) {
        table += QStringLiteral("<tr><td>%1 Hz</td><td align=\"right\">%2</td><td align=\"right\">%3</td></tr>")
                     .arg(QString::number(freqs[i], 'g', 6), QString::number(designed[i], 'g', 4),
                          QString::number(applied[i], 'g', 4));
    }
    table += QStringLiteral("</table><p>Write the coefficients anyway?</p>");

    QMessageBox box;
    SetUpWarning(box, QStringLiteral("The instrument runs every stage with b2 equal to b0, so it will apply "
                                     "another filter than the one designed."));
    box.setInformativeText(table);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* write = box.addButton(QStringLiteral("Write Coefficients"), QMessageBox::AcceptRole);
    box.setDefaultButton(cancel);
    const int code = CorvanePrompt::Current()->Exec(&box);
    return CorvanePrompt::Chosen(box, code, {cancel, write}) == write;
}

void CustomFiltControl::OnButtFiltApply()
{
    if (!IsEntryCell() || !mEditor || mUi->table->cellWidget(0, 0) != mEditor)
        return;

    QStringList errors;
    const double upper = ParseButtInput(mUi->lineEdit_buttHighCutOff->text(), errors);
    const double lower = ParseButtInput(mUi->lineEdit_buttLowCutOff->text(), errors);
    if (std::fabs(upper - lower) <= kSameCorner * std::min(std::fabs(upper), std::fabs(lower)) || upper < lower) {
        Warn(QStringLiteral("High-pass cut off frequency cannot be same or higher than low-pass cut off."));
        return;
    }
    if (!errors.isEmpty()) {
        Warn(QStringLiteral("Error parsing 3 stage Butterworth bandpass cut off values."),
             errors.join(QLatin1Char('\n')));
        return;
    }

    // A corner the design cannot take is said beside its field.
    UpdateCornerRules();
    for (NumberFieldGuard* guard : mCornerGuards) {
        const NumberEntry entry = guard->Judge();
        if (!entry.IsTaken())
            guard->Tell(entry.Reason() + QStringLiteral(" Nothing was designed."));
    }
    const QList<double> design = butterBandPass(DesignOrder, lower, upper, double(mSampleRate));
    QString text;
    for (const double c : design)
        text += QString::number(c, 'f', kTextDecimals) + QLatin1Char(' ');
    if (!design.isEmpty() && !ConfirmAppliedGains(text, lower, upper))
        return;
    // The box may have outlived the editor (the host can bind again).
    if (mEditor)
        mEditor->setPlainText(text);
}
