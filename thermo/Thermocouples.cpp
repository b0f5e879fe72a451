// SPDX-License-Identifier: GPL-3.0-or-later
// Thermocouples: E(t) from the reference functions and t(E) as their inverse.
//
// E(t) is the definition.  The published inverse polynomials approximate it
// to a few hundredths of a degree, so t(E) starts from the inverse polynomial
// that covers E (or, where none does, from linear interpolation over the
// piece) and refines it with a safeguarded Newton iteration on E(t) until the
// step is below 1e-9 °C: t(E(t)) == t and E(t(E)) == E to rounding.
#include "Solve.h"
#include "Text.h"
#include "Thermo.h"

#include <array>
#include <cmath>
#include <span>

namespace korlin::thermo {
namespace {

using Coeffs = std::span<const double>;

// One branch of E(t) over [t0, t1]; c holds ascending powers and pieceEmf evaluates it from the
// highest down.
struct Piece {
    double t0, t1; // °C
    Coeffs c;      // E = sum c[i] t^i, mV
};
// Used only for a starting temperature in invert, never as the answer; the Newton iteration on
// E(t) decides the result.
struct InversePiece {
    double e0, e1; // mV
    Coeffs d;      // t = sum d[i] E^i, °C
};
// An empty inverse span means invert starts from linear interpolation over the piece; magneticTerm
// adds the exponential term to pieces starting at or above 0 °C.
struct TypeData {
    std::string_view letter, menu;
    std::span<const Piece> pieces;
    std::span<const InversePiece> inverse;
    bool magneticTerm = false; // type K above 0 °C
};

// ---- type B: IEC 60584-1:2013 = NIST Monograph 175 (ITS-90) -----------------------
constexpr double kB1[] = {0.0, -2.46508183460e-4, 5.90404211710e-6, -1.32579316360e-9,
                          1.56682919010e-12, -1.69445292400e-15, 6.29903470940e-19};
constexpr double kB2[] = {-3.89381686210, 2.85717474700e-2, -8.48851047850e-5, 1.57852801640e-7,
                          -1.68353448640e-10, 1.11097940130e-13, -4.45154310330e-17,
                          9.89756408210e-21, -9.37913302890e-25};
// Pieces are listed in ascending temperature; emfOf and invert scan them in this order.
constexpr Piece kBPieces[] = {{0.0, 630.615, kB1}, {630.615, 1820.0, kB2}};
// Inverse, NIST Monograph 175: 250..700 °C (error −0.02..0.03 °C), 700..1820 °C (−0.01..0.02 °C).
constexpr double kBI1[] = {9.8423321e1, 6.9971500e2, -8.4765304e2, 1.0052644e3, -8.3345952e2,
                           4.5508542e2, -1.5523037e2, 2.9886750e1, -2.4742860};
constexpr double kBI2[] = {2.1315071e2, 2.8510504e2, -5.2742887e1, 9.9160804, -1.2965303,
                           1.1195870e-1, -6.0625199e-3, 1.8661696e-4, -2.4878585e-6};
// Below 0.291 mV no inverse piece applies, so invert starts there from linear interpolation.
constexpr InversePiece kBInverse[] = {{0.291, 2.431, kBI1}, {2.431, 13.820, kBI2}};

// ---- type C (W5Re/W26Re): ASTM E988 -------------------------------------------------
constexpr double kC1[] = {0.0, 1.3406032e-2, 1.1924992e-5, -7.9806354e-9, -5.0787515e-12,
                          1.3164197e-14, -7.9197332e-18};
constexpr double kC2[] = {4.0528823e-1, 1.1509355e-2, 1.5696453e-5, -1.3704412e-8, 5.2290873e-12,
                          -9.2082758e-16, 4.5245112e-20};
// Type C has no inverse table (empty span in kTypes), so every t(E) starts from linear
// interpolation.
constexpr Piece kCPieces[] = {{0.0, 630.615, kC1}, {630.615, 2315.0, kC2}};

// ---- type E: IEC 60584-1:2013 = NIST Monograph 175 (ITS-90) -----------------------
constexpr double kE1[] = {0.0, 5.86655087080e-2, 4.54109771240e-5, -7.79980486860e-7,
                          -2.58001608430e-8, -5.94525830570e-10, -9.32140586670e-12,
                          -1.02876055340e-13, -8.03701236210e-16, -4.39794973910e-18,
                          -1.64147763550e-20, -3.96736195160e-23, -5.58273287210e-26,
                          -3.46578420130e-29};
constexpr double kE2[] = {0.0, 5.86655087100e-2, 4.50322755820e-5, 2.89084072120e-8,
                          -3.30568966520e-10, 6.50244032700e-13, -1.91974955040e-16,
                          -1.25366004970e-18, 2.14892175690e-21, -1.43880417820e-24,
                          3.59608994810e-28};
constexpr Piece kEPieces[] = {{-270.0, 0.0, kE1}, {0.0, 1000.0, kE2}};
// Inverse: −200..0 °C (−0.01..0.03 °C), 0..1000 °C (−0.02..0.02 °C).
constexpr double kEI1[] = {0.0, 1.6977288e1, -4.3514970e-1, -1.5859697e-1, -9.2502871e-2,
                           -2.6084314e-2, -4.1360199e-3, -3.4034030e-4, -1.1564890e-5};
constexpr double kEI2[] = {0.0, 1.7057035e1, -2.3301759e-1, 6.5435585e-3, -7.3562749e-5,
                           -1.7896001e-6, 8.4036165e-8, -1.3735879e-9, 1.0629823e-11, -3.2447087e-14};
constexpr InversePiece kEInverse[] = {{-8.825, 0.0, kEI1}, {0.0, 76.373, kEI2}};

// ---- type J: IEC 60584-1:2013 = NIST Monograph 175 (ITS-90) -----------------------
constexpr double kJ1[] = {0.0, 5.03811878150e-2, 3.04758369300e-5, -8.56810657200e-8,
                          1.32281952950e-10, -1.70529583370e-13, 2.09480906970e-16,
                          -1.25383953360e-19, 1.56317256970e-23};
constexpr double kJ2[] = {2.96456256810e2, -1.49761277860, 3.17871039240e-3, -3.18476867010e-6,
                          1.57208190040e-9, -3.06913690560e-13};
constexpr Piece kJPieces[] = {{-210.0, 760.0, kJ1}, {760.0, 1200.0, kJ2}};
// Inverse: −210..0 (−0.05..0.03 °C), 0..760 (−0.04..0.04 °C), 760..1200 (−0.04..0.03 °C).
constexpr double kJI1[] = {0.0, 1.9528268e1, -1.2286185, -1.0752178, -5.9086933e-1, -1.7256713e-1,
                           -2.8131513e-2, -2.3963370e-3, -8.3823321e-5};
constexpr double kJI2[] = {0.0, 1.978425e1, -2.001204e-1, 1.036969e-2, -2.549687e-4, 3.585153e-6,
                           -5.344285e-8, 5.099890e-10};
constexpr double kJI3[] = {-3.11358187e3, 3.00543684e2, -9.94773230, 1.70276630e-1,
                           -1.43033468e-3, 4.73886084e-6};
constexpr InversePiece kJInverse[] = {{-8.095, 0.0, kJI1}, {0.0, 42.919, kJI2}, {42.919, 69.553, kJI3}};

// ---- type K: IEC 60584-1:2013 = NIST Monograph 175 (ITS-90) -----------------------
constexpr double kK1[] = {0.0, 3.94501280250e-2, 2.36223735980e-5, -3.28589067840e-7,
                          -4.99048287770e-9, -6.75090591730e-11, -5.74103274280e-13,
                          -3.10888728940e-15, -1.04516093650e-17, -1.98892668780e-20,
                          -1.63226974860e-23};
constexpr double kK2[] = {-1.76004136860e-2, 3.89212049750e-2, 1.85587700320e-5, -9.94575928740e-8,
                          3.18409457190e-10, -5.60728448890e-13, 5.60750590590e-16,
                          -3.20207200030e-19, 9.71511471520e-23, -1.21047212750e-26};
// Above 0 °C: + a0 exp(a1 (t − a2)²), the magnetic ordering of the negative leg.
constexpr double kKa0 = 1.185976e-1, kKa1 = -1.183432e-4, kKa2 = 1.269686e2;
constexpr Piece kKPieces[] = {{-270.0, 0.0, kK1}, {0.0, 1372.0, kK2}};
// Inverse: −200..0 (−0.02..0.04 °C), 0..500 (−0.05..0.04 °C), 500..1372 (−0.05..0.06 °C).
constexpr double kKI1[] = {0.0, 2.5173462e1, -1.1662878, -1.0833638, -8.9773540e-1, -3.7342377e-1,
                           -8.6632643e-2, -1.0450598e-2, -5.1920577e-4};
constexpr double kKI2[] = {0.0, 2.508355e1, 7.860106e-2, -2.503131e-1, 8.315270e-2, -1.228034e-2,
                           9.804036e-4, -4.413030e-5, 1.057734e-6, -1.052755e-8};
constexpr double kKI3[] = {-1.318058e2, 4.830222e1, -1.646031, 5.464731e-2, -9.650715e-4,
                           8.802193e-6, -3.110810e-8};
constexpr InversePiece kKInverse[] = {{-5.891, 0.0, kKI1}, {0.0, 20.644, kKI2}, {20.644, 54.886, kKI3}};

// ---- type N: IEC 60584-1:2013 = NIST Monograph 175 (ITS-90) -----------------------
constexpr double kN1[] = {0.0, 2.61591059620e-2, 1.09574842280e-5, -9.38411115540e-8,
                          -4.64120397590e-11, -2.63033577160e-12, -2.26534380030e-14,
                          -7.60893007910e-17, -9.34196678350e-20};
constexpr double kN2[] = {0.0, 2.59293946010e-2, 1.57101418800e-5, 4.38256272370e-8,
                          -2.52611697940e-10, 6.43118193390e-13, -1.00634715190e-15,
                          9.97453389920e-19, -6.08632456070e-22, 2.08492293390e-25,
                          -3.06821961510e-29};
constexpr Piece kNPieces[] = {{-270.0, 0.0, kN1}, {0.0, 1300.0, kN2}};
// Inverse: −200..0 (−0.02..0.03 °C), 0..600 (−0.02..0.03 °C), 600..1300 (−0.04..0.02 °C).
constexpr double kNI1[] = {0.0, 3.8436847e1, 1.1010485, 5.2229312, 7.2060525, 5.8488586, 2.7754916,
                           7.7075166e-1, 1.1582665e-1, 7.3138868e-3};
constexpr double kNI2[] = {0.0, 3.86896e1, -1.08267, 4.70205e-2, -2.12169e-6, -1.17272e-4,
                           5.39280e-6, -7.98156e-8};
constexpr double kNI3[] = {1.972485e1, 3.300943e1, -3.915159e-1, 9.855391e-3, -1.274371e-4,
                           7.767022e-7};
constexpr InversePiece kNInverse[] = {{-3.990, 0.0, kNI1}, {0.0, 20.613, kNI2}, {20.613, 47.513, kNI3}};

// ---- type R: IEC 60584-1:2013 = NIST Monograph 175 (ITS-90) -----------------------
constexpr double kR1[] = {0.0, 5.28961729765e-3, 1.39166589782e-5, -2.38855693017e-8,
                          3.56916001063e-11, -4.62347666298e-14, 5.00777441034e-17,
                          -3.73105886191e-20, 1.57716482367e-23, -2.81038625251e-27};
constexpr double kR2[] = {2.95157925316, -2.52061251332e-3, 1.59564501865e-5, -7.64085947576e-9,
                          2.05305291024e-12, -2.93359668173e-16};
constexpr double kR3[] = {1.52232118209e2, -2.68819888545e-1, 1.71280280471e-4, -3.45895706453e-8,
                          -9.34633971046e-15};
// Three pieces, the most any type has; Derived's arrays are sized for this.
constexpr Piece kRPieces[] = {{-50.0, 1064.18, kR1}, {1064.18, 1664.5, kR2}, {1664.5, 1768.1, kR3}};
// Inverse: −50..250 (±0.02 °C), 250..1200 (±0.005 °C), 1064..1664.5 (−0.0005..0.001 °C),
// 1664.5..1768.1 (−0.001..0.002 °C).
constexpr double kRI1[] = {0.0, 1.8891380e2, -9.3835290e1, 1.3068619e2, -2.2703580e2, 3.5145659e2,
                           -3.8953900e2, 2.8239471e2, -1.2607281e2, 3.1353611e1, -3.3187769};
constexpr double kRI2[] = {1.334584505e1, 1.472644573e2, -1.844024844e1, 4.031129726,
                           -6.249428360e-1, 6.468412046e-2, -4.458750426e-3, 1.994710149e-4,
                           -5.313401790e-6, 6.481976217e-8};
constexpr double kRI3[] = {-8.199599416e1, 1.553962042e2, -8.342197663, 4.279433549e-1,
                           -1.191577910e-2, 1.492290091e-4};
constexpr double kRI4[] = {3.406177836e4, -7.023729171e3, 5.582903813e2, -1.952394635e1,
                           2.560740231e-1};
// The second and third ranges overlap (11.361..13.228 mV); invert takes the first range that
// contains E, so kRI2 serves the overlap.
constexpr InversePiece kRInverse[] = {
    {-0.226, 1.923, kRI1}, {1.923, 13.228, kRI2}, {11.361, 19.739, kRI3}, {19.739, 21.103, kRI4}};

// ---- type S: IEC 60584-1:2013 = NIST Monograph 175 (ITS-90) -----------------------
constexpr double kS1[] = {0.0, 5.40313308631e-3, 1.25934289740e-5, -2.32477968689e-8,
                          3.22028823036e-11, -3.31465196389e-14, 2.55744251786e-17,
                          -1.25068871393e-20, 2.71443176145e-24};
constexpr double kS2[] = {1.32900444085, 3.34509311344e-3, 6.54805192818e-6, -1.64856259209e-9,
                          1.29989605174e-14};
constexpr double kS3[] = {1.46628232636e2, -2.58430516752e-1, 1.63693574641e-4, -3.30439046987e-8,
                          -9.43223690612e-15};
constexpr Piece kSPieces[] = {{-50.0, 1064.18, kS1}, {1064.18, 1664.5, kS2}, {1664.5, 1768.1, kS3}};
// Inverse: −50..250 (±0.02 °C), 250..1200 (±0.01 °C), 1064..1664.5 (±0.0002 °C),
// 1664.5..1768.1 (±0.002 °C).
constexpr double kSI1[] = {0.0, 1.84949460e2, -8.00504062e1, 1.02237430e2, -1.52248592e2,
                           1.88821343e2, -1.59085941e2, 8.23027880e1, -2.34181944e1, 2.79786260};
constexpr double kSI2[] = {1.291507177e1, 1.466298863e2, -1.534713402e1, 3.145945973,
                           -4.163257839e-1, 3.187963771e-2, -1.291637500e-3, 2.183475087e-5,
                           -1.447379511e-7, 8.211272125e-9};
constexpr double kSI3[] = {-8.087801117e1, 1.621573104e2, -8.536869453, 4.719686976e-1,
                           -1.441693666e-2, 2.081618890e-4};
constexpr double kSI4[] = {5.333875126e4, -1.235892298e4, 1.092657613e3, -4.265693686e1,
                           6.247205420e-1};
// As for type R, the second and third ranges overlap (10.332..11.950 mV) and kSI2 is used there.
constexpr InversePiece kSInverse[] = {
    {-0.235, 1.874, kSI1}, {1.874, 11.950, kSI2}, {10.332, 17.536, kSI3}, {17.536, 18.693, kSI4}};

// ---- type T: IEC 60584-1:2013 = NIST Monograph 175 (ITS-90) -----------------------
constexpr double kT1[] = {0.0, 3.87481063640e-2, 4.41944343470e-5, 1.18443231050e-7,
                          2.00329735540e-8, 9.01380195590e-10, 2.26511565930e-11,
                          3.60711542050e-13, 3.84939398830e-15, 2.82135219250e-17,
                          1.42515947790e-19, 4.87686622860e-22, 1.07955392700e-24,
                          1.39450270620e-27, 7.97951539270e-31};
constexpr double kT2[] = {0.0, 3.87481063640e-2, 3.32922278800e-5, 2.06182434040e-7,
                          -2.18822568460e-9, 1.09968809280e-11, -3.08157587720e-14,
                          4.54791352900e-17, -2.75129016730e-20};
constexpr Piece kTPieces[] = {{-270.0, 0.0, kT1}, {0.0, 400.0, kT2}};
// Inverse: −200..0 (−0.02..0.04 °C), 0..400 (−0.03..0.03 °C).
constexpr double kTI1[] = {0.0, 2.5949192e1, -2.1316967e-1, 7.9018692e-1, 4.2527777e-1,
                           1.3304473e-1, 2.0241446e-2, 1.2668171e-3};
constexpr double kTI2[] = {0.0, 2.592800e1, -7.602961e-1, 4.637791e-2, -2.165394e-3, 6.048144e-5,
                           -7.293422e-7};
constexpr InversePiece kTInverse[] = {{-5.603, 0.0, kTI1}, {0.0, 20.872, kTI2}};

// ---- type L (ХК, chromel–copel): GOST R 8.585-2001, appendix A (A.1, A.2) ----------
constexpr double kL1[] = {-5.8952244e-5, 6.3391502e-2, 6.7592964e-5, 2.0672566e-7, 5.5720884e-9,
                          5.7133860e-11, 3.2995593e-13, 9.9232242e-16, 1.2079584e-18};
constexpr double kL2[] = {-1.8656953e-5, 6.3310975e-2, 6.0153091e-5, -8.0073134e-8, 9.6946071e-11,
                          -3.6047289e-14, -2.4694775e-16, 4.2880341e-19, -2.0725297e-22};
// Unlike the other tables, both pieces have a nonzero constant term, so E(0) taken from the first
// piece is not exactly zero.
constexpr Piece kLPieces[] = {{-200.0, 0.0, kL1}, {0.0, 800.0, kL2}};
constexpr double kLI1[] = {1.1573067e-4, 1.5884573e1, 4.0458554e-2, 3.170064e-1, 1.666128e-1,
                           5.1946958e-2, 9.5288883e-3, 1.0301283e-3, 6.0654431e-5, 1.5131878e-6};
constexpr double kLI2[] = {7.2069422e-3, 1.5775525e1, -2.261183e-1, 9.4286756e-3, -3.5394655e-4,
                           1.0050886e-5, -1.9323678e-7, 2.3816891e-9, -1.7130654e-11, 5.4857331e-14};
constexpr InversePiece kLInverse[] = {{-9.488, 0.0, kLI1}, {0.0, 66.466, kLI2}};

// In the order of the enum.
constexpr TypeData kTypes[] = {
    {"B", "Платина30%Родий Платина60%Родий (Type B)", kBPieces, kBInverse},
    {"C", "Вольфрам5%Рений Вольфрам26%Рений (Type C)", kCPieces, {}},
    {"E", "Хромель Константан (Type E)", kEPieces, kEInverse},
    {"J", "Железо Константан (Type J)", kJPieces, kJInverse},
    {"K", "Хромель Алюмель (Type K)", kKPieces, kKInverse, true},
    {"N", "Никросил Нисил (Type N)", kNPieces, kNInverse},
    {"R", "Платина13%Родий Платина (Type R)", kRPieces, kRInverse},
    {"S", "Платина10%Родий Платина (Type S)", kSPieces, kSInverse},
    {"T", "Медь Константан (Type T)", kTPieces, kTInverse},
    {"L", "Хромель Копель (Type L, ХК)", kLPieces, kLInverse},
};
// Only the count is checked; the order of kTypes must match the enum by hand, since data and
// derived index by the enum value.
static_assert(std::size(kTypes) == std::size(kThermocouples));

// Indexes by the enumerator's value, so each Thermocouple must have the same position here as in
// the enum.
const TypeData& data(Thermocouple t) { return kTypes[static_cast<size_t>(t)]; }

// E and dE/dt of one piece, by Horner's scheme.
double pieceEmf(const TypeData& d, const Piece& p, double t, double* slope = nullptr)
{
    // Horner with the derivative carried along: for c = {c0, c1, c2} the loop ends with e = c0 +
    // c1 t + c2 t² and de = c1 + 2 c2 t.
    double e = p.c.back(), de = 0;
    // "i-- > 0" runs i from size − 2 down to 0; a one-coefficient piece stays a constant with
    // slope 0.
    for (size_t i = p.c.size() - 1; i-- > 0;) {
        de = de * t + e;
        e = e * t + p.c[i];
    }
    // Only the type K table sets magneticTerm, and its upper piece is the one starting at 0 °C.
    if (d.magneticTerm && p.t0 >= 0) {
        const double x = t - kKa2;
        const double g = kKa0 * std::exp(kKa1 * x * x);
        e += g;
        // The derivative of a0 exp(a1 x²) is that value times 2 a1 x, which keeps the Newton slope
        // consistent with E.
        de += g * 2 * kKa1 * x;
    }
    if (slope)
        *slope = de;
    return e;
}

// Same Horner scheme without the slope, for the inverse polynomials in E.
double polynomial(Coeffs c, double x)
{
    double v = c.back();
    for (size_t i = c.size() - 1; i-- > 0;)
        v = v * x + c[i];
    return v;
}

// What follows from the tables: the EMF at the ends of each piece and the
// range over which E(t) is increasing, i.e. where t(E) is defined.
constexpr size_t kMaxPieces = 3;
// eLo and eHi are indexed by piece and hold at most kMaxPieces entries; emf is the EMF range that
// t(E) accepts.
struct Derived {
    std::array<double, kMaxPieces> eLo{}, eHi{};
    double tInvMin = 0; // lowest temperature of the increasing branch
    Range emf;
};

// Evaluates each piece at its own ends, so where two pieces do not meet exactly, eHi[i] and eLo[i
// + 1] differ and invert returns a piece end for an EMF between them.
Derived derive(const TypeData& d)
{
    Derived r;
    for (size_t i = 0; i < d.pieces.size(); ++i) {
        r.eLo[i] = pieceEmf(d, d.pieces[i], d.pieces[i].t0);
        r.eHi[i] = pieceEmf(d, d.pieces[i], d.pieces[i].t1);
    }
    // Type B falls slightly below zero up to about 21 °C: t(E) is defined from
    // the minimum of E(t) up, where every EMF has one temperature.
    const Piece& first = d.pieces.front();
    r.tInvMin = first.t0;
    double slope = 0;
    pieceEmf(d, first, first.t0, &slope);
    // A non-positive slope at the start means E first falls; bisection on the slope sign finds
    // where it turns to rising, keeping slope ≤ 0 at lo and > 0 at hi.
    if (slope <= 0) {
        double lo = first.t0, hi = first.t1;
        // At most 200 halvings, ending once the bracket is narrower than 1e-12 °C.
        for (int i = 0; i < 200 && hi - lo > 1e-12; ++i) {
            const double mid = 0.5 * (lo + hi);
            pieceEmf(d, first, mid, &slope);
            (slope <= 0 ? lo : hi) = mid;
        }
        // Takes hi, the side with positive slope, so the solver's bracket starts on the rising
        // branch; eLo[0] then holds the minimum EMF, which becomes emf.min.
        r.tInvMin = hi;
        r.eLo[0] = pieceEmf(d, first, hi);
    }
    // The EMF range runs from the first piece's (possibly raised) lower end to the last piece's
    // upper end.
    r.emf = {r.eLo[0], r.eHi[d.pieces.size() - 1]};
    return r;
}

const Derived& derived(Thermocouple t)
{
    // The table is built once on the first call, and that initialisation of a function-local
    // static is thread-safe in standard C++; later calls only index it.
    static const auto all = [] {
        std::array<Derived, std::size(kTypes)> a;
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = derive(kTypes[i]);
        return a;
    }();
    return all[static_cast<size_t>(t)];
}

// A shared boundary such as 630.615 °C belongs to the lower piece; temperatures above the last t1
// use the last piece, though emfAt and temperatureAt clamp before calling.
double emfOf(const TypeData& d, double t)
{
    for (const Piece& p : d.pieces)
        if (t <= p.t1)
            return pieceEmf(d, p, t);
    return pieceEmf(d, d.pieces.back(), t);
}

// t(E) for E within the EMF range.
double invert(const TypeData& d, const Derived& dv, double e)
{
    // Picks the first piece whose upper EMF reaches e; the EMF range check in temperatureAt keeps
    // e within the pieces.
    size_t i = 0;
    while (i + 1 < d.pieces.size() && e > dv.eHi[i])
        ++i;
    const Piece& p = d.pieces[i];
    // The first piece starts at tInvMin rather than t0, so for type B the falling part below the
    // minimum is never searched.
    double lo = i == 0 ? dv.tInvMin : p.t0, hi = p.t1;
    if (e <= dv.eLo[i]) // at the start of the piece, or between two pieces that do not meet
        return lo;
    // Reached only on the last piece or at its exact upper EMF, since a larger e would have moved
    // on to the next piece.
    if (e >= dv.eHi[i])
        return hi;

    // Linear start over the piece: on a piece from 0 to 630.615 °C, an e halfway through its EMF
    // range starts at 315.3075 °C.
    double t = lo + (e - dv.eLo[i]) * (hi - lo) / (dv.eHi[i] - dv.eLo[i]);
    for (const InversePiece& inv : d.inverse)
        if (e >= inv.e0 && e <= inv.e1) {
            const double guess = polynomial(inv.d, e);
            // A guess outside the open bracket is dropped, so a published polynomial used near its
            // range's end cannot place the start on a neighbouring piece.
            if (guess > lo && guess < hi)
                t = guess;
            break;
        }
    // Solves on the chosen piece alone, bracketed by its ends, so Newton steps never cross into
    // another piece's formula.
    return detail::solveIncreasing([&](double x, double* slope) { return pieceEmf(d, p, x, slope); }, e, lo, hi, t);
}

std::string outOfTemperature(std::string_view what, double celsius, Thermocouple t)
{
    // The message gives the range of E(t), which for type B starts below the lowest temperature
    // t(E) can return.
    const Range r = temperatureRange(t);
    return std::string(what) + " " + detail::number(celsius) + " °C вне диапазона термопары " +
           std::string(letter(t)) + ": " + detail::range(r.min, r.max, "°C") + ".";
}

} // namespace

std::string_view letter(Thermocouple t) { return data(t).letter; }
std::string_view menuName(Thermocouple t) { return data(t).menu; }

std::optional<Thermocouple> thermocoupleFromText(std::string_view text)
{
    const std::string s = detail::foldName(text);
    // Matched after folding, so lower-case and spaced forms also select type L; the letters alone
    // are checked next.
    if (s == "\xD0\xA5\xD0\x9A" || s == "XK") // ХК (Cyrillic) or XK (Latin)
        return Thermocouple::L;
    for (Thermocouple t : kThermocouples)
        if (s == letter(t))
            return t;
    return std::nullopt;
}

Range temperatureRange(Thermocouple t)
{
    const TypeData& d = data(t);
    // The range of E(t) from the first piece's start to the last piece's end; for type B, t(E) is
    // defined only from tInvMin up.
    return {d.pieces.front().t0, d.pieces.back().t1};
}

Range emfRange(Thermocouple t) { return derived(t).emf; }

Conversion emfAt(Thermocouple t, double celsius)
{
    if (!std::isfinite(celsius))
        return Conversion::refused("Температура не является числом.");
    const Range r = temperatureRange(t);
    if (!detail::withinShown(celsius, r.min, r.max))
        return Conversion::refused(outOfTemperature("Температура", celsius, t));
    // withinShown lets values up to 5e-4 past an end through, and the clamp evaluates them at the
    // end itself: 1372.0004 °C for type K is taken at 1372 °C.
    return Conversion::of(emfOf(data(t), detail::clampTo(celsius, r.min, r.max)));
}

Conversion temperatureAt(Thermocouple t, double millivolts, double coldJunction)
{
    if (!std::isfinite(millivolts))
        return Conversion::refused("ЭДС не является числом.");
    if (!std::isfinite(coldJunction))
        return Conversion::refused("Температура холодного спая не является числом.");
    const Range tr = temperatureRange(t);
    // The cold junction must lie in the thermocouple's own range, since its EMF comes from the
    // same reference function.
    if (!detail::withinShown(coldJunction, tr.min, tr.max))
        return Conversion::refused(outOfTemperature("Температура холодного спая", coldJunction, t));

    const TypeData& d = data(t);
    const Derived& dv = derived(t);
    // A cold junction at exactly 0 °C adds nothing, and emfOf is not called.
    const double cold = coldJunction == 0 ? 0.0 : emfOf(d, detail::clampTo(coldJunction, tr.min, tr.max));
    // Compensation: the measured EMF plus E(coldJunction) is the EMF of the measuring junction
    // against 0 °C, the reference the tables assume.
    const double e = millivolts + cold;
    // The check and message use the reading's own scale: if E(coldJunction) is 1 mV and the EMF
    // range is 0..54 mV, readings from −1 to 53 mV pass.
    if (!detail::withinShown(millivolts, dv.emf.min - cold, dv.emf.max - cold)) {
        std::string why = "ЭДС " + detail::number(millivolts) + " мВ";
        if (coldJunction != 0)
            why += " при холодном спае " + detail::number(coldJunction) + " °C";
        return Conversion::refused(why + " вне диапазона термопары " + std::string(letter(t)) + ": " +
                                   detail::range(dv.emf.min - cold, dv.emf.max - cold, "мВ") + ".");
    }
    // The clamp pulls back readings that withinShown let through just past an end, so invert gets
    // only EMFs inside the derived range.
    return Conversion::of(invert(d, dv, detail::clampTo(e, dv.emf.min, dv.emf.max)));
}

} // namespace korlin::thermo
