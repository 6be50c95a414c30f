# bash completion for ltm-provision and its companions ltm-provision-plan,
# ltm-provision-check, ltm-provision-resume, ltm-provision-verify,
# ltm-provision-undo, ltm-provision-save and ltm-provision-apply.
#
# Options: -a -f -p -s -u, each taking a value (also written --f or -f=VALUE);
# the check and the verify add the switch -json (no value), the apply the
# switches -check and -json, the resume -r ROW, the undo -r ROW and the
# switches -check and -json, the save the switch -check and -sync GROUP. -f
# completes workbooks (*.xlsx) and directories; -s completes the worksheet
# names of the workbook named by -f (or of the default /tmp/test.xlsx) when a
# python3 is at hand to list them; -a, -u, -p, -r and -sync complete nothing.

# Prints the worksheet names of the workbook at $1, one a line; nothing when
# the file is not a readable, unencrypted workbook.
_ltm_provision_sheets() {
    local book=$1 python
    [[ -f $book && -r $book ]] || return 0
    python=$(type -P python3) || return 0
    "$python" - "$book" 2>/dev/null <<'PY'
import sys, zipfile, xml.etree.ElementTree as ET
with zipfile.ZipFile(sys.argv[1]) as z:
    root = ET.fromstring(z.read("xl/workbook.xml"))
for node in root.iter():
    if node.tag.rsplit("}", 1)[-1] == "sheet" and "\n" not in node.get("name", "\n"):
        print(node.get("name"))
PY
}

_ltm_provision() {
    local option="" value="" prefix="" i word name book=/tmp/test.xlsx
    local options='-a -f -p -s -u' switches=""
    local -a words=()
    COMPREPLY=()
    case ${COMP_WORDS[0]##*/} in
        ltm-provision-check | ltm-provision-verify) options='-a -f -json -p -s -u' switches=json ;;
        ltm-provision-apply) options='-a -check -f -json -p -s -u' switches='check json' ;;
        ltm-provision-resume) options='-a -f -p -r -s -u' ;;
        ltm-provision-undo) options='-a -check -f -json -p -r -s -u' switches='check json' ;;
        ltm-provision-save) options='-a -check -f -p -s -sync -u' switches=check ;;
    esac

    # bash splits -f=book.xlsx at "=" when "=" is a word break (its default);
    # join the pieces again, so that the words are the arguments as typed.
    for ((i = 0; i <= COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((i > 1)) && [[ $word == "=" || ${COMP_WORDS[i - 1]} == "=" ]]; then
            words[${#words[@]} - 1]+=$word
        else
            words+=("$word")
        fi
    done
    local cword=$((${#words[@]} - 1))
    local cur=${words[cword]}

    # Walk the words before the cursor as the tool parses them: an option
    # takes the next word as its value unless it carries "=VALUE" or is a
    # switch; parsing ends at the first word that is not an option, or after
    # "--".
    i=1
    while ((i < cword)); do
        word=${words[i]}
        case $word in
            --) return 0 ;;
            -?*) ;;
            *) return 0 ;;
        esac
        name=${word#-}
        name=${name#-}
        if [[ -n $switches && " $switches " == *" ${name%%=*} "* ]]; then
            ((i += 1))
        elif [[ $name != ?*=* ]]; then
            ((i + 1 == cword)) && option=$name
            [[ $name == f ]] && ((i + 1 < cword)) && book=${words[i + 1]}
            ((i += 2))
        else
            [[ ${name%%=*} == f ]] && book=${name#*=}
            ((i += 1))
        fi
    done

    if [[ -n $option ]]; then
        value=$cur
    elif [[ $cur == -?*=* ]]; then
        option=${cur#-}
        option=${option#-}
        option=${option%%=*}
        value=${cur#*=}
        # Unless bash split the word at "=", the reply replaces all of it.
        [[ ${COMP_WORDS[COMP_CWORD]} == "$cur" ]] && prefix=${cur%%=*}=
    elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return 0
    else
        return 0
    fi

    local item
    case $option in
        f)
            compopt -o filenames 2>/dev/null
            while IFS= read -r item; do
                COMPREPLY+=("$prefix$item")
            done < <(compgen -f -X '!*.[xX][lL][sS][xX]' -- "$value"; compgen -d -- "$value")
            ;;
        s)
            book=${book#[\"\']}
            book=${book%[\"\']}
            [[ $book == "~/"* ]] && book=$HOME/${book#"~/"}
            while IFS= read -r item; do
                [[ $item == "$value"* ]] && COMPREPLY+=("$prefix$(printf '%q' "$item")")
            done < <(_ltm_provision_sheets "$book")
            ;;
    esac
    return 0
}

complete -F _ltm_provision ltm-provision ltm-provision-plan ltm-provision-check \
    ltm-provision-resume ltm-provision-verify ltm-provision-undo ltm-provision-save \
    ltm-provision-apply
