from typing import BinaryIO, Literal, NamedTuple, Optional, Protocol, Union

# Any object with the buffer protocol, contiguous (array.array and mmap too).
Buffer = Union[bytes, bytearray, memoryview]

Direction = Literal["traditional", "simplified"]
# "gb2312", "gbk", "gb18030", "big5", "big5-hkscs", "utf-8", "utf-16",
# "utf-16le", "utf-16be", or an alias duvaline reads ("cp936", "cp950",
# "big5hkscs", "utf16", ...: `duvaline --list` prints them), in any case.
EncodingName = str
Label = Literal[
    "ascii", "utf-8", "utf-16le", "utf-16be", "utf-32le", "utf-32be", "gb2312", "gbk", "gb18030", "hz",
    "big5", "big5-hkscs", "shift_jis", "euc-jp", "iso-2022-jp", "euc-kr", "windows-1252", "windows-1251",
    "koi8-r", "unknown", "binary",
]
Written = Literal["gb2312", "gbk", "gb18030", "big5", "big5-hkscs", "utf-8", "utf-16", "utf-16le", "utf-16be"]
Missing = Literal["default", "spaces", "mark", "keep"]
# Taiwan's or Hong Kong's (to traditional), the mainland's (to simplified).
Vocabulary = Optional[Literal["tw", "hk", "cn"]]

__version__: str

class _Readable(Protocol):
    def read(self, size: int, /) -> bytes: ...

class _Writable(Protocol):
    def write(self, data: bytes, /) -> Optional[int]: ...

def to_traditional(
    text: str, *, by_character: bool = False, missing: Missing = "keep", vocabulary: Vocabulary = None
) -> str:
    """Simplified characters made traditional, by phrase or with by_character=True one at a time."""

def to_simplified(
    text: str, *, by_character: bool = False, missing: Missing = "keep", vocabulary: Vocabulary = None
) -> str:
    """Traditional characters made simplified, by phrase or with by_character=True one at a time."""

def gb2big(
    data: Buffer, *, by_character: bool = False, missing: Missing = "default", vocabulary: Vocabulary = None
) -> bytes:
    """GB2312 bytes converted to Big5 bytes."""

def big2gb(
    data: Buffer, *, by_character: bool = False, missing: Missing = "default", vocabulary: Vocabulary = None
) -> bytes:
    """Big5 bytes converted to GB2312 bytes."""

class Detection(NamedTuple):
    """The likeliest encoding of some bytes and how sure detect() is of it (0 to 1)."""

    encoding: Label
    confidence: float

def detect(data: Buffer, *, complete: bool = True) -> Detection:
    """The likeliest encoding of the bytes, all of them: its label and the probability it is right."""

def convert_auto(
    data: Buffer,
    direction: Direction = "traditional",
    *,
    to_encoding: Optional[EncodingName] = None,
    by_character: bool = False,
    missing: Missing = "default",
    vocabulary: Vocabulary = None,
) -> bytes:
    """The bytes converted from the encoding detect() finds in them; ValueError for text in no encoding duvaline reads."""

class Loss:
    """One kind of loss: how many, and the first one's byte offset and character."""

    def __init__(self, count: int = 0, offset: int = 0, character: Optional[str] = None) -> None: ...
    @property
    def count(self) -> int: ...
    @property
    def offset(self) -> int: ...
    @property
    def character(self) -> Optional[str]: ...

class Losses:
    """What a conversion could not carry over, by kind; true when there is any."""

    def __init__(
        self,
        no_counterpart: Loss = ...,
        outside_source: Loss = ...,
        unencodable: Loss = ...,
        outside_encoding: Loss = ...,
    ) -> None: ...
    @property
    def no_counterpart(self) -> Loss: ...
    @property
    def outside_source(self) -> Loss: ...
    @property
    def unencodable(self) -> Loss: ...
    @property
    def outside_encoding(self) -> Loss: ...
    def __bool__(self) -> bool: ...

class Converter:
    """A stream converter: chunks cut anywhere give exactly the whole input's output."""

    def __init__(
        self,
        direction: Direction = "traditional",
        *,
        from_encoding: Optional[EncodingName] = None,
        to_encoding: Optional[EncodingName] = None,
        by_character: bool = False,
        missing: Missing = "default",
    ) -> None: ...
    def feed(self, chunk: Buffer) -> bytes:
        """The output for the input so far that no later chunk can change."""
    def finish(self) -> bytes:
        """The output for what feed() kept; the stream ends."""
    def convert_stream(
        self, source: Union[BinaryIO, _Readable], target: Union[BinaryIO, _Writable], chunk_size: int = 1048576
    ) -> int:
        """Converts source to its end into target and finishes; the bytes written."""
    @property
    def direction(self) -> Direction: ...
    @property
    def from_encoding(self) -> Written: ...
    @property
    def to_encoding(self) -> Written: ...
    @property
    def by_character(self) -> bool: ...
    @property
    def missing(self) -> Literal["spaces", "mark", "keep"]: ...
    @property
    def offset(self) -> int: ...
    @property
    def losses(self) -> Losses: ...
    @property
    def finished(self) -> bool: ...
