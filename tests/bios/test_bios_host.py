"""The test host itself, on either machine: a DOS function or way out that it does not provide
ends the run with a visible line (and so fails every case that meets one),
as does a wait for a key that the case did not give; what it does provide
answers as DOS does."""
import unittest

from bios_machine import ENDED, REFUSED, BiosCase, run_cases

END = bytes([0xB8, 0x00, 0x4C, 0xCD, 0x21])               # mov ax, 4C00h; int 21h


def program(*code):
    return bytes(code) + END


# (what it shows, program, keys, the line the run must end with, exit status)
CASES = [
    ("INT 21h 02h is refused", program(0xB4, 0x02, 0xB2, 0x41, 0xCD, 0x21), (),
     "unsupported INT 21h function 02h (AX 0200)", None),
    ("INT 21h 4Bh is refused", program(0xB8, 0x00, 0x4B, 0xCD, 0x21), (),
     "unsupported INT 21h function 4Bh (AX 4B00)", None),
    ("INT 20h is refused", program(0xCD, 0x20), (), "unsupported INT 20h (AX 0000)", None),
    ("a wait for a key not given ends the run", program(0xB4, 0x00, 0xCD, 0x16), (),
     "host: the program waits for a key that the case did not give", None),
    # mov ah, 0; int 16h (the key given); mov ah, 4Ch; int 21h with AL the character
    ("a key given is read, and the exit status is reported",
     bytes([0xB4, 0x00, 0xCD, 0x16, 0xB4, 0x4C, 0xCD, 0x21]), (0x1559,), None, 0x59),
    # mov ah, 30h; int 21h; mov ah, 4Ch; int 21h: the status is DOS's major version
    ("DOS 5", bytes([0xB4, 0x30, 0xCD, 0x21, 0xB4, 0x4C, 0xCD, 0x21]), (), None, 5),
    # mov ah, 9; mov dx, 10Ch; int 21h; then the end; then the text at 10Ch
    ("09h text through the BIOS teletype",
     bytes([0xB4, 0x09, 0xBA, 0x0C, 0x01, 0xCD, 0x21]) + END + b"Hi\r\n$", (), None, 0),
]


class TestHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.results = run_cases([BiosCase(program=code, keys=keys) for _, code, keys, *_ in CASES])

    def test_refusals_and_statuses(self):
        for (name, _, _, line, status), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertEqual(result.refusals, [line] if line else [], result.log)
                self.assertEqual(result.status, status)
                self.assertIsNotNone(result.screen, "the screen is reported in every case")

    def test_text_of_09h(self):
        screen = self.results[-1].screen
        self.assertEqual(screen.row_text(0), "Hi".ljust(80))
        self.assertEqual(screen.cursor, (0, 1))

    def test_program_refuses_dos_2(self):
        result, = run_cases([BiosCase("/H", dos_version=2)])
        self.assertEqual(result.refusals, [])
        self.assertEqual(result.status, 255)
        self.assertEqual(result.screen.row_text(0), "Kestrin needs DOS 3 or later.".ljust(80))

    def test_machine_end_tells_a_refused_run(self):
        for (name, *_, line, _), result in zip(CASES, self.results):
            with self.subTest(name):
                self.assertEqual(result.end, REFUSED if line else ENDED)


if __name__ == "__main__":
    unittest.main()
