-- The host database of the price-check example: the items it knows, and the sales it records.
CREATE TABLE items (code TEXT PRIMARY KEY, name TEXT NOT NULL, price INTEGER NOT NULL);
INSERT INTO items VALUES ('4901234567894', 'Green tea', 120);
INSERT INTO items VALUES ('4909876543210', 'Rice', 980);
CREATE TABLE sales (code TEXT NOT NULL, price INTEGER NOT NULL);
