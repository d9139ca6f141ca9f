# SPDX-License-Identifier: BSD-2-Clause
"""One Cipher shared by eight threads, each with data and files of its own: every result is
the one the call gives alone."""
import threading
import unittest

import diamond2
from support import KEY, FolderTestCase, random_bytes

THREADS = 8


class SharedCipher(FolderTestCase):
    def test_eight_threads_get_what_each_call_gets_alone(self):
        cipher = diamond2.Cipher(KEY, 3)
        # Short inputs that keep the GIL and long ones that let it go.
        inputs = [random_bytes(100 + 997 * t if t % 2 else 70000 + 4099 * t, t) for t in range(THREADS)]
        expected = [cipher.encrypt(data) for data in inputs]
        for t, data in enumerate(inputs):
            (self.folder / f"plain{t}").write_bytes(data)
        start = threading.Barrier(THREADS)
        mismatches = [0] * THREADS
        failures = []

        def work(t):
            try:
                start.wait()
                for _ in range(40):
                    encrypted = cipher.encrypt(inputs[t])
                    if encrypted != expected[t] or cipher.decrypt(encrypted) != inputs[t]:
                        mismatches[t] += 1
                sealed = self.folder / f"sealed{t}"
                cipher.encrypt_file(self.folder / f"plain{t}", sealed)
                if sealed.read_bytes() != expected[t]:
                    mismatches[t] += 1
            except Exception as error:  # reported below, with the thread's number
                failures.append((t, error))

        threads = [threading.Thread(target=work, args=(t,)) for t in range(THREADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])
        self.assertEqual(mismatches, [0] * THREADS)


if __name__ == "__main__":
    unittest.main()
