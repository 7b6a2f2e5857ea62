"""GOST R 34.10-2012 parameter sets and RFC 7091's test curves, checked and turned into C++ data.

Run: python3 gost2012_params.py > ../source/gost2012_tables.cpp
Every set is checked (point on curve, q*P = O, twisted Edwards base point matches its
Weierstrass form) before anything is written.
"""
import sys

SETS = {
    1: dict(L=32, form=1, kind=2,
            p=0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD97,
            a=0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD94,
            b=0xA6,
            q=0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF6C611070995AD10045841B09B761B893,
            x=1, y=0x8D91E471E0989CDA27DF505A453F2B7635294F2DDF23E3B122ACC99C9E9F1E14),
    2: dict(L=32, form=1, kind=1,
            p=0x8000000000000000000000000000000000000000000000000000000000000C99,
            a=0x8000000000000000000000000000000000000000000000000000000000000C96,
            b=0x3E1AF419A269A5F866A7D3C25C3DF80AE979259373FF2B182F49D4CE7E1BBC8B,
            q=0x800000000000000000000000000000015F700CFFF1A624E5E497161BCC8A198F,
            x=1, y=0x3FA8124359F96680B83D1C3EB2C070E5C545C9858D03ECFB744BF8D717717EFC),
    3: dict(L=32, form=1, kind=4,
            p=0x9B9F605F5A858107AB1EC85E6B41C8AACF846E86789051D37998F7B9022D759B,
            a=0x9B9F605F5A858107AB1EC85E6B41C8AACF846E86789051D37998F7B9022D7598,
            b=0x805A,
            q=0x9B9F605F5A858107AB1EC85E6B41C8AA582CA3511EDDFB74F02F3A6598980BB9,
            x=0, y=0x41ECE55743711A8C3CBF3783CD08C0EE4D4DC440D4641A8F366E550DFDB3BB67),
    4: dict(L=32, form=2, kind=2,
            p=0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD97,
            a=0xC2173F1513981673AF4892C23035A27CE25E2013BF95AA33B22C656F277E7335,
            b=0x295F9BAE7428ED9CCC20E7C359A9D41A22FCCD9108E17BF7BA9337A6F8AE9513,
            q=0x400000000000000000000000000000000FD8CDDFC87B6635C115AF556C360C67,
            x=0x91E38443A5E82C0D880923425712B2BB658B9196932E02C78B2582FE742DAA28,
            y=0x32879423AB1A0375895786C4BB46E9565FDE0B5344766740AF268ADB32322E5C,
            d=0x0605F6B7C183FA81578BC39CFAD518132B9DF62897009AF7E522C32D6DC7BFFB,
            u=0x0D, v=0x60CA1E32AA475B348488C38FAB07649CE7EF8DBE87F22E81F92B2592DBA300E7),
    100: dict(L=64, form=1, kind=2,
              p=(1 << 512) - 569, a=(1 << 512) - 572,
              b=0xE8C2505DEDFC86DDC1BD0B2B6667F1DA34B82574761CB0E879BD081CFD0B6265EE3CB090F30D27614CB4574010DA90DD862EF9D4EBEE4761503190785A71C760,
              q=0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF27E69532F48D89116FF22B8D4E0560609B4B38ABFAD2B85DCACDB1411F10B275,
              x=3, y=0x7503CFE87A836AE3A61B8816E25450E6CE5E1C93ACF1ABC1778064FDCBEFA921DF1626BE4FD036E93D75E6A50E3A41E98028FE5FC235F5B889A589CB5215F2A4),
    101: dict(L=64, form=1, kind=1,
              p=(1 << 511) + 111, a=(1 << 511) + 108,
              b=0x687D1B459DC841457E3E06CF6F5E2517B97C7D614AF138BCBF85DC806C4B289F3E965D2DB1416D217F8B276FAD1AB69C50F78BEE1FA3106EFB8CCBC7C5140116,
              q=0x800000000000000000000000000000000000000000000000000000000000000149A1EC142565A545ACFDB77BD9D40CFA8B996712101BEA0EC6346C54374F25BD,
              x=2, y=0x1A8F7EDA389B094C2C071E3647A8940F3C123B697578C213BE6DD9E6C8EC7335DCB228FD1EDF4A39152CBCAAF8C0398828041055F94CEEEC7E21340780FE41BD),
    102: dict(L=64, form=2, kind=2,
              p=(1 << 512) - 569,
              a=0xDC9203E514A721875485A529D2C722FB187BC8980EB866644DE41C68E143064546E861C0E2C9EDD92ADE71F46FCF50FF2AD97F951FDA9F2A2EB6546F39689BD3,
              b=0xB4C4EE28CEBC6C2C8AC12952CF37F16AC7EFB6A9F69F4B57FFDA2E4F0DE5ADE038CBC2FFF719D2C18DE0284B8BFEF3B52B8CC7A5F5BF0A3C8D2319A5312557E1,
              q=0x3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC98CDBA46506AB004C33A9FF5147502CC8EDA9E7A769A12694623CEF47F023ED,
              x=0xE2E31EDFC23DE7BDEBE241CE593EF5DE2295B7A9CBAEF021D385F7074CEA043AA27272A7AE602BF2A7B9033DB9ED3610C6FB85487EAE97AAC5BC7928C1950148,
              y=0xF5CE40D95B5EB899ABBCCFF5911CB8577939804D6527378B8C108C3D2090FF9BE18E2D33E3021ED2EF32D85822423B6304F726AA854BAE07D0396E9A9ADDC40F,
              d=0x9E4F5D8C017D8D9F13A5CF3CDF5BFE4DAB402D54198E31EBDE28A0621050439CA6B39E0A515C06B304E2CE43E79E369E91A0CFC2BC2A22B4CA302DBB33EE7550,
              u=0x12, v=0x469AF79D1FB1F5E16B99592B77A01E2A0FDFB0D01794368D9A56117F7B38669522DD4B650CF789EEBF068C5D139732F0905622C04B2BAAE7600303EE73001A3D),
}


def inv(a, m):
    return pow(a, -1, m)


def add(P, Q, c):
    p, a = c['p'], c['a']
    if P is None:
        return Q
    if Q is None:
        return P
    if P[0] == Q[0]:
        if (P[1] + Q[1]) % p == 0:
            return None
        lam = (3 * P[0] * P[0] + a) * inv(2 * P[1], p) % p
    else:
        lam = (Q[1] - P[1]) * inv(Q[0] - P[0], p) % p
    x = (lam * lam - P[0] - Q[0]) % p
    return (x, (lam * (P[0] - x) - P[1]) % p)


def mul(k, P, c):
    R = None
    while k:
        if k & 1:
            R = add(R, P, c)
        P = add(P, P, c)
        k >>= 1
    return R


def is_probable_prime(n):
    return all(pow(w, n - 1, n) == 1 for w in (2, 3, 5, 7, 11, 13))


def st(c):
    p = c['p']
    return (1 - c['d']) * inv(4, p) % p, (1 + c['d']) * inv(6, p) % p


def to_edwards(P, c):
    """(x, y) -> inverted (X : Y : 1)."""
    p = c['p']
    s, t = st(c)
    x, y = P
    return (y * inv(x - t, p) % p, (x - t + s) * inv(x - t - s, p) % p)


def check(ident, c):
    p, q, a, b = c['p'], c['q'], c['a'], c['b']
    assert is_probable_prime(p) and is_probable_prime(q), ident
    P = (c['x'], c['y'])
    assert (P[1] ** 2 - P[0] ** 3 - a * P[0] - b) % p == 0, ident
    assert mul(q, P, c) is None, ident
    if c['form'] == 2:
        s, t = st(c)
        # Weierstrass coefficients of the twisted Edwards curve with e = 1
        assert a == (s * s - 3 * t * t) % p, ident
        assert b == (2 * t ** 3 - t * s * s) % p, ident
        u, v = c['u'], c['v']
        assert (u * u + v * v - 1 - c['d'] * u * u * v * v) % p == 0, ident
        X, Y = to_edwards(P, c)
        assert X * u % p == 1 and Y * v % p == 1, ident


def words(n, L):
    return ', '.join('0x%016xULL' % ((n >> (64 * i)) & ((1 << 64) - 1)) for i in range(L // 8))


def table(c):
    L = c['L']
    w = 4 if L == 32 else 8
    P = (c['x'], c['y'])
    out = []
    for i in range(8 * L // w + 1):
        T = mul(1 << (w * i), P, c)
        out.append(to_edwards(T, c) if c['form'] == 2 else T)
    return out


def emit():
    print('// Generated by scripts/gost2012_params.py from the published parameter sets; do not edit.')
    print('#include "gost2012_tables.h"')
    print()
    for ident, c in SETS.items():
        L = c['L']
        print('const Gost2012SetData kGost2012Set%d = {' % ident)
        print('  %d, %d, %d, %d,' % (ident, c['form'], L, c['kind']))
        for key in ('p', 'q', 'a', 'b'):
            print('  {%s},' % words(c[key], L))
        if c['form'] == 2:
            s, t = st(c)
            print('  {%s},' % words(c['d'], L))
            print('  {%s},' % words(s, L))
            print('  {%s},' % words(t, L))
            base = (inv(c['u'], c['p']), inv(c['v'], c['p']))
        else:
            print('  {}, {}, {},')
            base = (c['x'], c['y'])
        print('  {{%s}, {%s}},' % (words(base[0], L), words(base[1], L)))
        print('  {')
        for X, Y in table(c):
            print('    {{%s}, {%s}},' % (words(X, L), words(Y, L)))
        print('  },')
        print('};')
        print()


if __name__ == '__main__':
    for ident, c in SETS.items():
        check(ident, c)
    if len(sys.argv) > 1 and sys.argv[1] == 'check':
        print('all sets check out')
    else:
        emit()
