"""The window's cases: one session of keystrokes and clicks, and what each
step must leave in the fields and notices, for every check that types into
the window as a user does (the Windows program and the Linux build under
Wine, the page in each browser). Each check reads the state back its own
way and writes it as one line, "Text1=«2» ... Label1=shown Label3=hidden",
in which each step's expected items must stand."""
from typing import NamedTuple

# Text3 comes first: after the first edit it is never empty, so reading it
# proves that the step's keystrokes have been handled.
READ_ORDER = ("Text3", "Text1", "Text2", "Text5", "Text6", "Text10", "Text7", "Text8",
              "Text11", "Text12")
NOTICES = ("Label1", "Label3")  # the range message and the distillation notice


class Step(NamedTuple):
    description: str
    actions: tuple  # ("type", TEXT), ("key", KEYS) or ("click", FIELD)
    expected: tuple  # what the step's line must hold


def T(text):
    return ("type", text)


def K(name):
    return ("key", name)


def C(field):
    return ("click", field)


# From the start the focus is in Text1; every Enter moves it by the Enter
# cycle and preselects the field's leading characters, so that typing
# replaces them. Reading the fields moves the focus, so each step first puts
# it where it types: by Enter or by a click.
STEPS = (
    Step("a digit in the thermometer while the hydrometer is empty", (T("2"),),
         ("Text1=«2»", "Text3=«~~~~~»", "Label1=shown")),
    Step("Enter to the hydrometer; 96.5", (K("Return"), T("96.5")),
         ("Text2=«96.5»", "Label1=hidden")),
    Step("Enter to the spirit volume; 12500", (K("Return"), T("12500")),
         ("Text5=«12500»", "Text7=«~~~~~»")),
    Step("Enter to the target strength; 40", (K("Return"), T("40")),
         ("Text6=«40»", "Label3=hidden")),
    Step("Enter to the wanted blend volume; 3000", (K("Return"), T("3000")),
         ("Text10=«3000»",)),
    Step("Enter back to the thermometer, its text preselected; 41 is out of range",
         (K("Return"), T("41")), ("Text1=«41»", "Text12=«~~~~~»", "Label1=shown")),
    Step("a click into the thermometer, End, BackSpace: 4 is in range again",
         (C("Text1"), K("End"), K("BackSpace")), ("Text1=«4»", "Label1=hidden")),
    Step("Enter to the hydrometer; 50", (K("Return"), T("50")), ("Text2=«50»",)),
    Step("Enter to the spirit volume: 1250 preselected, 3 leaves 30", (K("Return"), T("3")),
         ("Text5=«30»",)),
    Step("Enter to the target strength; 99 is above the spirit's", (K("Return"), T("99")),
         ("Text6=«99»", "Label3=shown")),
    Step("Enter to the wanted blend volume; -500 passes", (K("Return"), T("-500")),
         ("Text10=«-500»", "Label1=hidden")),
    Step("Enter to the thermometer; -25 is out of range, the distillation notice stays",
         (K("Return"), T("-25")), ("Text1=«-25»", "Label1=shown", "Label3=shown")),
    Step("a click into the thermometer, End, BackSpace: -2 is in range",
         (C("Text1"), K("End"), K("BackSpace")), ("Text1=«-2»", "Label1=hidden")),
    Step("Enter to the hydrometer; 96,5 counts as 96", (K("Return"), T("96,5")),
         ("Text2=«96,5»",)),
    Step("a click into the spirit volume, all selected; 2000",
         (C("Text5"), K("ctrl+a"), T("2000")), ("Text5=«2000»",)),
    Step("Enter to the spirit volume again (the cycle goes by its own count); 700",
         (K("Return"), T("700")), ("Text5=«700»",)),
    Step("Enter to the target strength; 0 ends the pass after the strength",
         (K("Return"), T("0")), ("Text6=«0»",)),
    Step("Enter alone moves on to the wanted blend volume and changes nothing", (K("Return"),),
         ("Text6=«0»",)),
    Step("Enter to the thermometer; 20", (K("Return"), T("20")),
         ("Text1=«20»", "Text10=«-500»")),
)
