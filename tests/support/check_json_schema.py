#!/usr/bin/python3
# check_json_schema.py SCHEMA DEFINITION FILE: whether FILE holds exactly one JSON document that
# the definition $defs/DEFINITION of SCHEMA accepts; says why not on standard output.
import json
import sys

import jsonschema


def main():
    schema_path, definition, document_path = sys.argv[1:4]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    with open(document_path, encoding="utf-8") as f:
        document = json.load(f)  # one document: trailing data is an error
    validator = jsonschema.Draft202012Validator(
        {"$ref": "#/$defs/" + definition, "$defs": schema["$defs"]})
    errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
    for error in errors:
        print("/".join(str(p) for p in error.absolute_path) + ": " + error.message)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
