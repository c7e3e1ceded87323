#!/usr/bin/env python3
"""Writes the program's icon set: 38 flat 24x24 SVG glyphs, one per image index.

Run it from this folder after changing a glyph; the SVG files are committed.
Server states share one monitor glyph in three colours so that idle (grey),
answering (green) and session open (blue) are told apart at a glance.
"""

GREY, GREEN, BLUE, AMBER, RED, INK, TEAL, VIOLET = (
    "#8a9099", "#2e9d48", "#2f6fd6", "#e0a526", "#d0463c", "#3c4450", "#1f9a9a", "#7a55c9")


def svg(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">'
            + body + '</svg>\n')


def monitor(colour, screen="#ffffff"):
    return (f'<rect x="2" y="3" width="20" height="14" rx="2" fill="{colour}"/>'
            f'<rect x="4" y="5" width="16" height="10" rx="1" fill="{screen}"/>'
            f'<rect x="10" y="17" width="4" height="3" fill="{colour}"/>'
            f'<rect x="6" y="20" width="12" height="2" rx="1" fill="{colour}"/>')


def folder(colour=AMBER):
    return (f'<path d="M2 6a2 2 0 0 1 2-2h5l2 2h9a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2z" '
            f'fill="{colour}"/><path d="M2 9h20" stroke="#ffffff" stroke-opacity=".5"/>')


def card(colour=TEAL):
    return (f'<rect x="2" y="5" width="20" height="14" rx="2" fill="{colour}"/>'
            '<circle cx="8" cy="11" r="2.5" fill="#ffffff"/>'
            '<path d="M4.5 17c.5-2.5 6.5-2.5 7 0z" fill="#ffffff"/>'
            '<rect x="13" y="9" width="7" height="1.6" rx=".8" fill="#ffffff"/>'
            '<rect x="13" y="13" width="5" height="1.6" rx=".8" fill="#ffffff"/>')


def badge(kind, colour):
    base = f'<circle cx="18" cy="18" r="5" fill="{colour}" stroke="#ffffff" stroke-width="1"/>'
    marks = {
        "plus": '<path d="M18 15.5v5M15.5 18h5" stroke="#ffffff" stroke-width="1.6"/>',
        "minus": '<path d="M15.5 18h5" stroke="#ffffff" stroke-width="1.6"/>',
        "pen": '<path d="M16 20l.4-1.8 3-3 1.4 1.4-3 3z" fill="#ffffff"/>',
        "play": '<path d="M16.6 15.6v4.8l4-2.4z" fill="#ffffff"/>',
        "dot": '<circle cx="18" cy="18" r="1.8" fill="#ffffff"/>',
        "check": '<path d="M15.6 18.2l1.7 1.7 3.2-3.4" stroke="#ffffff" stroke-width="1.5" fill="none"/>',
    }
    return base + marks[kind]


def gear(colour=INK):
    teeth = "".join(
        f'<rect x="10.5" y="1.5" width="3" height="5" rx="1" fill="{colour}" transform="rotate({a} 12 12)"/>'
        for a in range(0, 360, 45))
    return teeth + f'<circle cx="12" cy="12" r="7" fill="{colour}"/><circle cx="12" cy="12" r="3" fill="#ffffff"/>'


def arrow_box(colour, up):
    arrow = ('<path d="M12 3v11M7.5 7.5L12 3l4.5 4.5"' if up else '<path d="M12 3v11M7.5 9.5L12 14l4.5-4.5"')
    return (f'<rect x="3" y="15" width="18" height="6" rx="1.5" fill="{colour}"/>'
            + arrow + f' stroke="{colour}" stroke-width="2.4" fill="none" stroke-linecap="round"/>')


def doc(colour=INK):
    return (f'<path d="M5 2h10l4 4v16H5z" fill="#ffffff" stroke="{colour}" stroke-width="1.5"/>'
            f'<path d="M8 9h8M8 12.5h8M8 16h5" stroke="{colour}" stroke-width="1.4"/>')


def generic(colour):
    return f'<rect x="4" y="4" width="16" height="16" rx="4" fill="{colour}"/>'


ICONS = {
    0: gear(),                                            # settings
    1: f'<circle cx="12" cy="12" r="10" fill="{BLUE}"/><rect x="11" y="10" width="2" height="8" rx="1" fill="#fff"/>'
       '<circle cx="12" cy="7" r="1.4" fill="#fff"/>',    # about
    2: arrow_box(GREEN, up=False),                        # backup
    3: generic(GREY),
    4: f'<path d="M4 3h9v18H4z" fill="{INK}"/><path d="M13 12h8M17.5 8.5L21 12l-3.5 3.5" stroke="{RED}" '
       'stroke-width="2.2" fill="none" stroke-linecap="round"/>',  # exit
    5: generic(GREY),
    6: generic(GREY),
    7: arrow_box(BLUE, up=False) + '',                    # import
    8: generic(GREY),
    9: monitor(GREY) + badge("plus", GREEN),              # new connection
    10: folder() + badge("plus", GREEN),                  # new folder
    11: generic(GREY),
    12: arrow_box(AMBER, up=True),                        # restore
    13: generic(GREY),
    14: generic(GREY),
    15: card(),                                           # ID card
    16: generic(GREY),
    17: (f'<rect x="3" y="2" width="18" height="6" rx="1.5" fill="{INK}"/>'
         f'<rect x="3" y="9" width="18" height="6" rx="1.5" fill="{INK}"/>'
         f'<rect x="3" y="16" width="18" height="6" rx="1.5" fill="{INK}"/>'
         f'<circle cx="6.5" cy="5" r="1.2" fill="{GREEN}"/><circle cx="6.5" cy="12" r="1.2" fill="{GREEN}"/>'
         f'<circle cx="6.5" cy="19" r="1.2" fill="{GREEN}"/>'),  # Connections section
    18: generic(GREY),
    19: folder(),                                         # folder
    20: card(VIOLET) ,                                    # ID Cards section
    21: monitor(GREY, "#e9ebee"),                         # server idle / silent
    22: monitor(BLUE, "#cfe0fb") + '<path d="M7 12l3-3 2 2 4-4" stroke="#2f6fd6" stroke-width="1.6" fill="none"/>',
    23: monitor(INK) + badge("play", GREEN),              # connect
    24: monitor(GREY) + badge("pen", BLUE),               # edit connection
    25: monitor(GREY) + badge("minus", RED),              # delete connection
    26: (f'<circle cx="12" cy="12" r="9.5" fill="none" stroke="{BLUE}" stroke-width="2"/>'
         f'<ellipse cx="12" cy="12" rx="4" ry="9.5" fill="none" stroke="{BLUE}" stroke-width="1.6"/>'
         f'<path d="M2.5 12h19M4 7h16M4 17h16" stroke="{BLUE}" stroke-width="1.4"/>'),  # web
    27: folder() + badge("pen", BLUE),                    # rename folder
    28: folder() + badge("minus", RED),                   # delete folder
    29: card() + badge("pen", BLUE),                      # edit ID card
    30: card() + badge("minus", RED),                     # delete ID card
    31: (f'<rect x="3" y="5" width="18" height="2.6" rx="1.3" fill="{INK}"/>'
         f'<rect x="3" y="10.7" width="18" height="2.6" rx="1.3" fill="{INK}"/>'
         f'<rect x="3" y="16.4" width="18" height="2.6" rx="1.3" fill="{INK}"/>'),  # menu
    32: "".join(f'<rect x="{x}" y="{y}" width="9" height="9" rx="1.5" fill="{BLUE}"/>'
                for x in (2, 13) for y in (2, 13)),       # tile
    33: doc() + badge("plus", GREEN),                     # bulk import
    34: monitor(GREY) + badge("check", GREEN),            # check online
    35: generic(GREY),
    36: monitor(GREEN, "#d8f3de"),                        # server answering
    37: monitor(INK) + badge("dot", BLUE),                # system RDP client
}


def main():
    for index in range(38):
        with open(f"img{index:02d}.svg", "w", encoding="utf-8") as out:
            out.write(svg(ICONS[index]))
    with open("../tarvix.qrc", "w", encoding="utf-8") as qrc:
        qrc.write('<RCC>\n  <qresource prefix="/">\n')
        for index in range(38):
            qrc.write(f'    <file>icons/img{index:02d}.svg</file>\n')
        qrc.write('    <file>icons/tarvix.svg</file>\n')
        qrc.write('  </qresource>\n</RCC>\n')
    with open("tarvix.svg", "w", encoding="utf-8") as out:
        out.write(svg(f'<rect x="1" y="1" width="22" height="22" rx="5" fill="{BLUE}"/>'
                      + monitor("#ffffff", BLUE).replace('x="2" y="3"', 'x="3" y="4"')))


if __name__ == "__main__":
    main()
