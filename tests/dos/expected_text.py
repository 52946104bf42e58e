"""What the program writes, as pieces of (colour, text) for dos_machine.render."""
LIGHT_GREY = 7
YELLOW = 14
WHITE = 15

BANNER = [(WHITE, "Kestrin v.1.0b by R.V.\r\n"), (LIGHT_GREY, "\r\n")]
USAGE = [(LIGHT_GREY, "Usage  : KESTRIN [filename] ([drive:]) ([/option .. /option])\r\n\r\n")]
HINT = [(LIGHT_GREY, "Type"), (WHITE, " KESTRIN /H"), (LIGHT_GREY, " for more details")]
OPTIONS = [(LIGHT_GREY, "Options: /A Abort immediately if an error occurred\r\n"
                        "         /C Skip confirmation\r\n"
                        "         /V Verify each track after writing it\r\n"
                        "         /F Format each track before writing it\r\n"
                        "\r\n"
                        "Default floppy drive = A:\r\n")]
PROMPT = [(YELLOW, "Confirm operation:"), (LIGHT_GREY, " ("), (WHITE, "Y"), (LIGHT_GREY, "/"),
          (WHITE, "N"), (LIGHT_GREY, "/"), (WHITE, "[ESC]"), (LIGHT_GREY, ") ")]

ABORT_RETRY_IGNORE = [(LIGHT_GREY, "Abort, Retry or Ignore? ("), (WHITE, "A"), (LIGHT_GREY, "/"),
                      (WHITE, "R"), (LIGHT_GREY, "/"), (WHITE, "I"), (LIGHT_GREY, ") ")]


def grey(text):
    return [(LIGHT_GREY, text)]


def summary(name, sides, sectors, first, last, packed, drive="A", verify=False,
            formatting=False):
    return grey("File:             %s.MSA\r\n"
                "------------------------------\r\n"
                "Sides:            %d\r\n"
                "Sectors per track:%d\r\n"
                "First Track:      %d\r\n"
                "Last Track:       %d\r\n"
                "Compression:      %s\r\n"
                "%s%s"
                "\r\n"
                "Extract to drive  %s:\r\n"
                % (name, sides, sectors, first, last, "Yes" if packed else "No",
                   "Verify:           Yes\r\n" if verify else "",
                   "Format:           Yes\r\n" if formatting else "", drive))


def answer(letter):
    """The echo of a prompt's answer."""
    return [(WHITE, letter + "\r\n")]


def progress(track, first, last):
    percent = "%02d" % (100 * (track - first) // (last - first + 1))
    return grey("\rProcess: %s%%    Track:%d   " % (percent, track))


def all_progress(first, last):
    """Every progress line of a run, the final one included."""
    pieces = []
    for track in range(first, last + 1):
        pieces += progress(track, first, last)
    return pieces + grey("\rProcess: 100%%    Track:%d   " % last)


def internal_error(message):
    return grey(message + "\r\n\r\nProgram terminated abnormally\r\n")


def dos_error(message):
    return grey(message + "\r\n\r\nProgram terminated abnormally.\r\n")


def user_stop(message):
    return grey(message + "\r\n\r\n")
