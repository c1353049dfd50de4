"""Chinese text between simplified (GB2312) and traditional (Big5) characters.

Text, by phrase (or one character at a time with ``by_character=True``)::

    >>> import duvaline
    >>> duvaline.to_traditional("头发")
    '頭髮'
    >>> duvaline.to_simplified("頭髮", by_character=True)
    '头发'

Bytes in the legacy encodings::

    >>> duvaline.gb2big("国".encode("gb2312")).decode("big5")
    '國'

Streams cut anywhere, with what could not be converted (``Converter``),
and the encoding a text is in (``detect``; ``convert_auto`` converts
from it). Conversions of long inputs let
the interpreter go, so that threads convert side by side.

Ill-formed UTF-8 raises ``InvalidInputError`` (a ``ValueError``, and a
``UnicodeDecodeError``) with its byte offset; a str holding a lone
surrogate raises it too, since it is no character (neither UTF-8 nor
UTF-16 can hold it). Arguments of the wrong type raise ``TypeError``.
"""


class InvalidInputError(UnicodeDecodeError):
    """Ill-formed UTF-8 input: where it starts, and what came before it.

    Besides UnicodeDecodeError's ``encoding`` ('utf-8'), ``object``,
    ``start``, ``end`` and ``reason``, it has:

    ``offset``
        the byte offset of the ill-formed sequence in the whole input: in
        the bytes given, in the stream a Converter was fed, or in the UTF-8
        form of a str;
    ``index``
        for a str, the index of the character there (a lone surrogate);
        None for bytes;
    ``output``
        what the input before it converted to: a str for a str; bytes from
        a Converter, the output of the call that raised (earlier calls
        returned theirs).

    ``object[start]`` is the first byte of the sequence. ``object`` is the
    UTF-8 form of a str, or for a Converter the input from the sequence on
    (at most 4 bytes).
    """

    def __init__(self, object, start, offset, output=None, index=None):
        data = bytes(object)
        reason = "lone surrogate" if index is not None else "ill-formed UTF-8"
        super().__init__("utf-8", data, start, min(start + 1, len(data)), reason)
        self.offset = offset
        self.output = output
        self.index = index

    def __reduce__(self):
        return (type(self), (self.object, self.start, self.offset, self.output, self.index))

    def __str__(self):
        where = f"ill-formed UTF-8 at byte {self.offset}"
        sequence = self.object[self.start : self.start + 3]
        if self.index is not None and len(sequence) == 3:
            b0, b1, b2 = sequence
            code = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F)
            return f"lone surrogate U+{code:04X} at index {self.index} of the text ({where} of its UTF-8 form)"
        if self.start < len(self.object):
            return f"{where} (0x{self.object[self.start]:02x})"
        return where


from duvaline._duvaline import (  # noqa: E402  (the native part raises the class above)
    Converter,
    Detection,
    Loss,
    Losses,
    __version__,
    big2gb,
    convert_auto,
    detect,
    gb2big,
    to_simplified,
    to_traditional,
)

__all__ = [
    "Converter",
    "Detection",
    "InvalidInputError",
    "Loss",
    "Losses",
    "big2gb",
    "convert_auto",
    "detect",
    "gb2big",
    "to_simplified",
    "to_traditional",
]
